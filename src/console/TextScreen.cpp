// The text screen, cursor and current attribute, and the rules by which a
// character is written (PutChar adds the break check to them).
#include "console/Console.h"
#include "console/CoreState.h"
#include "console/Machine.h"
#include "console/MachineState.h"

#include <cstring>

Byte TextScreen[ScreenBytes];
int VideoMode = 3;

namespace {

int CursorX = 1;
int CursorY = 1;
TextAttribute Attribute = 7;

Byte* CellAt(int column, int row) {
    return &TextScreen[((row - 1) * ScreenColumns + column - 1) * 2];
}

void ScrollUp() {
    std::memmove(TextScreen, TextScreen + ScreenColumns * 2, (ScreenRows - 1) * ScreenColumns * 2);
    for (int column = 1; column <= ScreenColumns; ++column) {
        Byte* cell = CellAt(column, ScreenRows);
        cell[0] = ' ';
        cell[1] = Attribute;
    }
}

void LineFeed() {
    if (CursorY == ScreenRows) {
        ScrollUp();
    } else {
        ++CursorY;
    }
}

} // namespace

void BlankScreen(Byte (&cells)[ScreenBytes]) {
    for (int i = 0; i < ScreenCells; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = 7;
    }
}

void PlaceCursor(int column, int row) {
    CursorX = column;
    CursorY = row;
}

void AdoptFoundScreen() {
    bool standardTextMode = VideoMode <= 3 || VideoMode == 7;
    if (!standardTextMode) {
        VideoMode = 3;
        BlankScreen(TextScreen);
        PlaceCursor(1, 1);
    }
    Attribute = CellAt(CursorX, CursorY)[1] & 0x7F;
}

void MoveCursor(int column, int row) {
    if (column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows) {
        PlaceCursor(column, row);
    }
}

int CursorColumn() {
    return CursorX;
}
int CursorRow() {
    return CursorY;
}
TextAttribute CurrentAttribute() {
    return Attribute;
}

void SetForeground(int color) {
    Byte background = Attribute & 0x70;
    if (color > 15) {
        Attribute = background | (color % 16) | 0x80;
    } else {
        Attribute = background | (color & 0x0F);
    }
}

void SetBackground(int color) {
    Attribute = (Attribute & 0x8F) | ((color % 8) << 4);
}

// Used by PutChar and by the break report, which must not recurse into the
// break check.
void WriteConsoleChar(Byte code) {
    switch (code) {
    case 7:
        MachineBell();
        return;
    case 8:
        if (CursorX > 1) {
            --CursorX;
        }
        return;
    case 10:
        LineFeed();
        return;
    case 13:
        CursorX = 1;
        return;
    default:
        Byte* cell = CellAt(CursorX, CursorY);
        cell[0] = code;
        cell[1] = Attribute;
        if (++CursorX > ScreenColumns) {
            CursorX = 1;
            LineFeed();
        }
    }
}

void ResetScreenState() {
    BlankScreen(TextScreen);
    CursorX = 1;
    CursorY = 1;
    Attribute = 7;
    VideoMode = 3;
}
