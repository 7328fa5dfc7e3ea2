// The cells of the field being edited, and what each key does to them.
#pragma once

#include "console/Types.h"

constexpr int CellCount = 256;
constexpr Byte Placeholder = 0;

// One call's field. Cells are numbered from 1 (Cells[0] is never used);
// while typing at the end, the placeholder under the cursor counts in Length.
struct FieldBuffer {
    Byte Cells[CellCount + 1];
    int Cursor;
    int Length;
    int MaxLen;
};

void SetUpField(FieldBuffer& field, const Text& initial, int maxLen);
// A character code; false when it is dropped at the field's limit.
bool TypeCode(FieldBuffer& field, Byte code);
// Backspace.
void DeleteBack(FieldBuffer& field);
// An extended key's scan code.
void ActOnScanCode(FieldBuffer& field, Byte scan);
// Cells 1 to Length, placeholders included.
Text FieldCells(const FieldBuffer& field);
