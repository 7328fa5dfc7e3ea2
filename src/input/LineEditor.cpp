// The field editor works on a buffer of character cells in which code 0 is a
// placeholder: it shows as a blank and is left out of the text that Enter
// returns. The whole field is redrawn before every key read.
#include "input/LineEditor.h"

#include "console/Console.h"
#include "input/FieldBuffer.h"

#include <algorithm>

bool FieldAccepted = false;
bool FieldEscaped = false;

namespace {

constexpr int ResultCapacity = 80;

constexpr Byte KeyExtended = 0;
constexpr Byte KeyBackspace = 8;
constexpr Byte KeyEnter = 13;
constexpr Byte KeyEsc = 27;

// A key dropped at the field's limit.
void Beep() {
    ToneOn(400);
    PauseMs(50);
    ToneOff();
}

void RedrawField(const FieldBuffer& field, int column, int row) {
    MoveCursor(column, row);
    for (int i = 1; i <= field.Length; ++i) {
        PutChar(field.Cells[i]);
    }
    PutChar(' ');
    MoveCursor(column + field.Cursor - 1, row);
}

// A 0 with no scan code waiting behind it does nothing.
void ActOnExtendedKey(FieldBuffer& field) {
    if (KeyWaiting()) {
        ActOnScanCode(field, NextKeyCode());
    }
}

} // namespace

Text EditField(const Text& initial, int column, int row, int maxLen) {
    FieldAccepted = false;
    FieldEscaped = false;
    FieldBuffer field;
    SetUpField(field, initial, maxLen);
    while (!FieldAccepted && !FieldEscaped) {
        RedrawField(field, column, row);
        WaitForKey();
        Byte code = NextKeyCode();
        switch (code) {
        case KeyExtended:
            ActOnExtendedKey(field);
            break;
        case KeyEsc:
            FieldEscaped = true;
            break;
        case KeyEnter:
            FieldAccepted = true;
            break;
        case KeyBackspace:
            DeleteBack(field);
            break;
        default:
            if (!TypeCode(field, code)) {
                Beep();
            }
            break;
        }
    }
    if (FieldAccepted) {
        return StripNuls(FieldCells(field));
    }
    return initial;
}

Text StripNuls(const Text& text) {
    Text result;
    int count = std::min(text.Length, ResultCapacity);
    for (int i = 0; i < count; ++i) {
        if (text.Chars[i] != Placeholder) {
            AppendChar(result, text.Chars[i]);
        }
    }
    return result;
}
