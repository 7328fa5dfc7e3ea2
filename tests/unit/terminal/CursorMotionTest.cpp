// Cursor moves: the shortest form, and always landing where asked.
#include "unit/terminal/ModelTerminal.h"

#include "console/terminal/CursorMotion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Returns the bytes as a string of its own, copied out before the buffer is freed.
std::string Move(TerminalCursor from, int column, int row) {
    auto out = std::make_unique<OutputBuffer>();
    AppendCursorMove(*out, from, column, row);
    return std::string(OutputView(*out));
}

TEST(CursorMotion, ShortestForms) {
    struct Case {
        TerminalCursor From;
        int Column;
        int Row;
        const char* Bytes;
    };
    // The first field of From tells whether the position is known. With false, even 1,1 to 1,1
    // needs an explicit move; with true it sends nothing. A count of one is left out: column 5 to
    // 6 is "\x1b[C", 5 to 9 is "\x1b[4C".
    const Case cases[] = {
        {{true, 5, 3}, 5, 3, ""},
        {{true, 5, 3}, 6, 3, "\x1b[C"},
        {{true, 5, 3}, 9, 3, "\x1b[4C"},
        {{true, 5, 3}, 1, 3, "\r"},
        {{true, 5, 3}, 1, 4, "\r\n"},
        {{true, 5, 3}, 5, 4, "\n"},
        {{true, 5, 3}, 5, 20, "\x1b[17B"},
        {{true, 10, 10}, 3, 10, "\x1b[7D"},
        {{true, 10, 10}, 10, 2, "\x1b[8A"},
        {{true, 5, 3}, 1, 1, "\x1b[H"},
        {{true, 70, 20}, 3, 2, "\x1b[2;3H"},
        {{false, 1, 1}, 1, 1, "\x1b[H"},
        {{false, 1, 1}, 1, 7, "\x1b[7H"},
        {{false, 1, 1}, 80, 25, "\x1b[25;80H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Column) + "," + std::to_string(c.Row));
        EXPECT_EQ(Move(c.From, c.Column, c.Row), c.Bytes);
    }
}

TEST(CursorMotion, EveryMoveLandsAndIsNoLongerThanTheAbsoluteOne) {
    const int places[][2] = {{1, 1},   {2, 1},   {80, 1}, {1, 2}, {40, 12}, {41, 13},
                             {79, 24}, {80, 25}, {1, 25}, {3, 4}, {75, 5}};
    for (const auto& from : places) {
        for (const auto& to : places) {
            SCOPED_TRACE(std::to_string(from[0]) + "," + std::to_string(from[1]) + " to " +
                         std::to_string(to[0]) + "," + std::to_string(to[1]));
            // A new model for each pair, placed where `cursor` claims to be, so no earlier move
            // affects the result.
            ModelTerminal terminal;
            terminal.Column = from[0];
            terminal.Row = from[1];
            TerminalCursor cursor{true, from[0], from[1]};
            std::string bytes = Move(cursor, to[0], to[1]);
            terminal.Feed(bytes);
            EXPECT_EQ(terminal.Column, to[0]);
            EXPECT_EQ(terminal.Row, to[1]);
            // A line feed in the bottom row would scroll the picture, even if the cursor landed
            // correctly.
            EXPECT_FALSE(terminal.Scrolled);
            // An unknown start rules out relative moves, so this gives the absolute form as the
            // upper limit: 8 bytes for 80,25.
            EXPECT_LE(bytes.size(), Move({false, 1, 1}, to[0], to[1]).size());
        }
    }
}

} // namespace
