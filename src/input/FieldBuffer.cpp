#include "input/FieldBuffer.h"

#include "console/Console.h" // the scan codes

#include <algorithm>
#include <iterator>

namespace {

// Opens a blank cell under the cursor; at the limit the last cell drops out.
void InsertBlank(FieldBuffer& field) {
    if (field.Cursor >= field.Length) {
        return;
    }
    for (int i = field.Length; i >= field.Cursor; --i) {
        field.Cells[i + 1] = field.Cells[i];
    }
    field.Cells[field.Cursor] = ' ';
    ++field.Length;
    if (field.Length > field.MaxLen) {
        field.Cells[field.MaxLen + 1] = Placeholder;
        field.Length = field.MaxLen;
    }
}

// On the last cell in use, that cell becomes a placeholder and stays counted.
void DeleteUnder(FieldBuffer& field) {
    if (field.Cursor < field.Length) {
        for (int i = field.Cursor; i <= field.Length; ++i) {
            field.Cells[i] = field.Cells[i + 1];
        }
        field.Cells[field.Length] = Placeholder;
        --field.Length;
    } else if (field.Cursor == field.Length) {
        field.Cells[field.Length] = Placeholder;
    }
}

} // namespace

// The cells take at most MaxLen characters of the initial text: a longer
// one is cut there (Esc still returns it whole), and the limit is kept below
// the number of cells. Every rule below then stays within cells 1 to
// MaxLen + 1, with the cursor at most one cell beyond Length.
void SetUpField(FieldBuffer& field, const Text& initial, int maxLen) {
    field.MaxLen = std::clamp(maxLen, 0, CellCount - 1);
    std::fill(std::begin(field.Cells), std::end(field.Cells), Placeholder);
    field.Length = std::clamp(initial.Length, 0, field.MaxLen);
    std::copy_n(initial.Chars, field.Length, field.Cells + 1);
    field.Cursor = 1;
}

// Overwrites the cell under the cursor; typing at the end keeps a
// placeholder under the cursor, inside Length.
bool TypeCode(FieldBuffer& field, Byte code) {
    if (field.Cursor >= field.MaxLen) {
        return false;
    }
    field.Cells[field.Cursor] = code;
    ++field.Cursor;
    if (field.Cursor == field.Length) {
        field.Cells[field.Length + 1] = Placeholder;
    }
    if (field.Cursor > field.Length) {
        field.Length = field.Cursor;
        field.Cells[field.Length + 1] = Placeholder;
    }
    return true;
}

// Takes the cell before the cursor out of the text.
void DeleteBack(FieldBuffer& field) {
    if (field.Cursor <= 1) {
        return;
    }
    if (field.Cursor <= field.Length) {
        for (int i = field.Cursor; i <= field.Length; ++i) {
            field.Cells[i - 1] = field.Cells[i];
        }
        field.Cells[field.Length] = Placeholder;
        --field.Length;
        --field.Cursor;
    } else {
        --field.Cursor;
        field.Cells[field.Cursor] = Placeholder;
        --field.Length;
    }
}

void ActOnScanCode(FieldBuffer& field, Byte scan) {
    switch (scan) {
    case ScanInsert:
        InsertBlank(field);
        break;
    case ScanDelete:
        DeleteUnder(field);
        break;
    case ScanLeft:
        if (field.Cursor > 1) {
            --field.Cursor;
        }
        break;
    case ScanRight:
        if (field.Cursor < field.Length + 1) {
            ++field.Cursor;
        }
        break;
    case ScanHome:
        field.Cursor = 1;
        break;
    case ScanEnd:
        field.Cursor = field.Length + 1;
        break;
    default:
        break;
    }
}

Text FieldCells(const FieldBuffer& field) {
    Text text;
    for (int i = 1; i <= field.Length; ++i) {
        AppendChar(text, field.Cells[i]);
    }
    return text;
}
