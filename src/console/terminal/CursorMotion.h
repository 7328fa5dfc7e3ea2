// Moving the terminal's cursor with the fewest bytes.
#pragma once

#include "console/terminal/OutputBuffer.h"

// Where the terminal's cursor is, as far as the program knows (1-based).
// After a glyph in the last column the cursor waits to wrap and its place
// is not known.
struct TerminalCursor {
    bool Known = false;
    int Column = 1;
    int Row = 1;
};

// Appends the shortest of the absolute and relative forms that takes the
// cursor to `column`, `row` (nothing when it is there already).
void AppendCursorMove(OutputBuffer& out, TerminalCursor& cursor, int column, int row);
