// Random key scripts on a field of random limit 4-72: after every key the
// field's rules hold, and no cell beyond MaxLen + 1 is read or written.
// While a key acts, AddressSanitizer guards the cells past MaxLen + 1, so a
// read or write there stops the run at once; they also hold a sentinel, for
// the cell or two that share an ASan granule with the fields after the
// cells (and cell 0, which nothing may touch). The same script then goes
// through EditField on the scripted machine, ended by Enter: its text must
// be the one the cells give.
#include "console/Console.h"
#include "console/scripted/ScriptedMachine.h"
#include "input/FieldBuffer.h"
#include "input/LineEditor.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr Byte Sentinel = 0xEE;
constexpr Byte Scans[] = {ScanHome,   ScanLeft, ScanRight, ScanEnd, ScanInsert,
                          ScanDelete, ScanUp,   ScanDown,  59,      0};

// Static, so that the cells poisoned between checks are nobody's stack.
FieldBuffer Field;

// EditField's arguments and result, for the body run on the machine.
Text Initial;
int MaxLen = 0;
int Column = 1;
int Row = 1;
Text Edited;

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

Byte* BeyondReach(const FieldBuffer& field) {
    return const_cast<Byte*>(field.Cells) + field.MaxLen + 2;
}
std::size_t CellsBeyondReach(const FieldBuffer& field) {
    return std::size_t(CellCount - field.MaxLen - 1);
}

void Guard(const FieldBuffer& field) {
    ASAN_POISON_MEMORY_REGION(BeyondReach(field), CellsBeyondReach(field));
}
void Unguard(const FieldBuffer& field) {
    ASAN_UNPOISON_MEMORY_REGION(BeyondReach(field), CellsBeyondReach(field));
}

void CheckField(const FieldBuffer& field) {
    Check(field.Cells[0] == Sentinel);
    Check(1 <= field.Cursor && field.Cursor <= field.Length + 1);
    Check(0 <= field.Length && field.Length <= field.MaxLen);
    for (int i = field.Length + 1; i <= field.MaxLen + 1; ++i) {
        Check(field.Cells[i] == Placeholder);
    }
    for (int i = field.MaxLen + 2; i <= CellCount; ++i) {
        Check(field.Cells[i] == Sentinel);
    }
}

bool IsScanKey(Byte key) {
    return key >= 0xF0 && key < 0xF0 + sizeof Scans;
}

// What the script does to the field; Enter, Esc and 0 are left out, so
// that the whole script edits one field.
bool IsEditingKey(Byte key) {
    return IsScanKey(key) || (key != 0 && key != 13 && key != 27);
}

void ActOnKey(FieldBuffer& field, Byte key) {
    if (IsScanKey(key)) {
        ActOnScanCode(field, Scans[key - 0xF0]);
    } else if (key == 8) {
        DeleteBack(field);
    } else {
        TypeCode(field, key);
    }
}

void ScriptTheKey(Byte key) {
    if (!IsScanKey(key)) {
        ScriptKey(key);
    } else if (Scans[key - 0xF0] == 0) {
        ScriptLoneZero();
    } else {
        ScriptExtendedKey(Scans[key - 0xF0]);
    }
}

void EditTheField() {
    Edited = EditField(Initial, Column, Row, MaxLen);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    ResetScriptedMachine();
    StartConsole();

    MaxLen = 4 + data[0] % 69;
    // The field stays on its row, as every field of the form does.
    Column = 1 + data[1] % (77 - MaxLen);
    Row = 1 + data[1] % ScreenRows;
    Initial = Text{};
    std::size_t next = 2;
    // The third byte, when it is below 0x20, gives an initial text of that
    // many letters (at most MaxLen, as the editor's rules assume).
    if (size > 2 && data[2] < 0x20) {
        int length = data[2] % (MaxLen + 1);
        for (int i = 0; i < length; ++i) {
            AppendChar(Initial, 'a' + i % 26);
        }
        next = 3;
    }

    SetUpField(Field, Initial, MaxLen);
    Field.Cells[0] = Sentinel;
    for (int i = Field.MaxLen + 2; i <= CellCount; ++i) {
        Field.Cells[i] = Sentinel;
    }
    CheckField(Field);
    for (std::size_t i = next; i < size; ++i) {
        if (!IsEditingKey(data[i])) {
            continue;
        }
        Guard(Field);
        ActOnKey(Field, data[i]);
        Unguard(Field);
        CheckField(Field);
        ScriptTheKey(data[i]);
    }
    Text cells = FieldCells(Field);
    Check(cells.Length == Field.Length);
    Text expected = StripNuls(cells);
    Check(expected.Length <= 80);

    ScriptKey(13);
    Check(RunOnMachine(EditTheField) == -1);
    Check(FieldAccepted && !FieldEscaped);
    Check(Edited == expected);
    return 0;
}
