// Moving the terminal's cursor with the fewest bytes.
#pragma once

#include "console/terminal/OutputBuffer.h"

// Where the terminal's cursor is, as far as the program knows (1-based).
// After a glyph in the last column the terminal holds the cursor back in
// that column, waiting to wrap: terminals differ on where a relative move
// starts from there, so the next move begins with a carriage return or
// names its column.
struct TerminalCursor {
    bool Known = false;
    int Column = 1;
    int Row = 1;
    bool WaitingToWrap = false;
};

// The length of the move AppendCursorMove would make.
int CursorMoveLength(const TerminalCursor& cursor, int column, int row);
// Appends the shortest of the absolute and relative forms that takes the
// cursor to `column`, `row` (nothing when it is there already).
void AppendCursorMove(OutputBuffer& out, TerminalCursor& cursor, int column, int row);
