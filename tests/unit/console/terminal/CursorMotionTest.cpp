// Cursor moves: the shortest form, and always landing where asked.
#include "unit/console/terminal/ModelTerminal.h"

#include "console/terminal/CursorMotion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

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
        // Shorter than CUB and CUU: backspaces, the column, the row.
        {{true, 10, 10}, 8, 10, "\b\b"},
        {{true, 10, 10}, 7, 10, "\b\b\b"},
        {{true, 50, 10}, 5, 10, "\x1b[5G"},
        {{true, 5, 15}, 5, 5, "\x1b[5d"},
        // From a cursor waiting to wrap in column 80: a carriage return or
        // the column first, never a relative move across.
        {{true, 80, 5, true}, 1, 6, "\r\n"},
        {{true, 80, 5, true}, 1, 5, "\r"},
        {{true, 80, 5, true}, 3, 5, "\x1b[3G"},
        {{true, 80, 5, true}, 80, 5, "\x1b[80G"},
        {{true, 80, 5, true}, 79, 6, "\x1b[79G\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Column) + "," + std::to_string(c.Row));
        EXPECT_EQ(Move(c.From, c.Column, c.Row), c.Bytes);
    }
}

// Every move, from a cursor standing or waiting to wrap, lands where asked
// on a terminal that holds the cursor back in the last column, is no longer
// than the absolute one, and is exactly as long as CursorMoveLength says
// (TerminalFrame weighs moves by it).
TEST(CursorMotion, EveryMoveLandsAndIsAsLongAsForetold) {
    const int places[][2] = {{1, 1},   {2, 1},  {80, 1}, {1, 2},  {40, 12}, {41, 13}, {79, 24},
                             {80, 25}, {1, 25}, {3, 4},  {75, 5}, {9, 20},  {80, 13}, {12, 3}};
    for (bool waiting : {false, true}) {
        for (const auto& from : places) {
            if (waiting && from[0] != 80) {
                continue;
            }
            for (const auto& to : places) {
                SCOPED_TRACE(std::to_string(from[0]) + "," + std::to_string(from[1]) +
                             (waiting ? " waiting" : "") + " to " + std::to_string(to[0]) + "," +
                             std::to_string(to[1]));
                ModelTerminal terminal;
                terminal.Column = from[0];
                terminal.Row = from[1];
                terminal.PendingWrap = waiting;
                TerminalCursor cursor{true, from[0], from[1], waiting};
                std::string bytes = Move(cursor, to[0], to[1]);
                terminal.Feed(bytes);
                EXPECT_EQ(terminal.Column, to[0]);
                EXPECT_EQ(terminal.Row, to[1]);
                EXPECT_FALSE(terminal.Scrolled);
                EXPECT_LE(bytes.size(), Move({false, 1, 1}, to[0], to[1]).size());
                EXPECT_EQ(int(bytes.size()), CursorMoveLength(cursor, to[0], to[1]));
                if (waiting) {
                    // A glyph drawn next must not wrap.
                    EXPECT_TRUE(bytes.empty() || !terminal.PendingWrap);
                }
            }
        }
    }
}

} // namespace
