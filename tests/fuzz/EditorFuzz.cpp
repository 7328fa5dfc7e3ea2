// Random key scripts on a field of random limit 4-72: after every key the
// field's rules hold, and no cell beyond MaxLen + 1 is read or written.
// Cells past that point hold a sentinel: a write changes it, and a read
// would carry it into the text, where the zero rule catches it.
#include "console/Console.h"
#include "console/scripted/ScriptedMachine.h"
#include "input/FieldBuffer.h"
#include "input/LineEditor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr Byte Sentinel = 0xEE;
constexpr Byte Scans[] = {ScanHome,   ScanLeft, ScanRight, ScanEnd, ScanInsert,
                          ScanDelete, ScanUp,   ScanDown,  59,      0};

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void CheckField(const FieldBuffer& field) {
    Check(1 <= field.Cursor && field.Cursor <= field.Length + 1);
    Check(0 <= field.Length && field.Length <= field.MaxLen);
    for (int i = field.Length + 1; i <= field.MaxLen + 1; ++i) {
        Check(field.Cells[i] == Placeholder);
    }
    for (int i = field.MaxLen + 2; i <= CellCount; ++i) {
        Check(field.Cells[i] == Sentinel);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    ResetScriptedMachine();
    StartConsole();

    int maxLen = 4 + data[0] % 69;
    Text initial;
    std::size_t next = 1;
    // The second byte, when it is below 0x20, gives an initial text of that
    // many letters (at most MaxLen, as the editor's rules assume).
    if (size > 1 && data[1] < 0x20) {
        int length = data[1] % (maxLen + 1);
        for (int i = 0; i < length; ++i) {
            AppendChar(initial, 'a' + i % 26);
        }
        next = 2;
    }

    FieldBuffer field;
    SetUpField(field, initial, maxLen);
    for (int i = field.MaxLen + 2; i <= CellCount; ++i) {
        field.Cells[i] = Sentinel;
    }
    CheckField(field);
    for (std::size_t i = next; i < size; ++i) {
        Byte key = data[i];
        if (key >= 0xF0 && key < 0xF0 + sizeof Scans) {
            ActOnScanCode(field, Scans[key - 0xF0]);
        } else if (key == 8) {
            DeleteBack(field);
        } else if (key != 0 && key != 13 && key != 27) {
            TypeCode(field, key);
        }
        CheckField(field);
    }
    Text cells = FieldCells(field);
    Check(cells.Length == field.Length);
    Check(StripNuls(cells).Length <= 80);
    return 0;
}
