/*
 * Checks the console's text output on the scripted machine: how PutChar stores a code or moves the
 * cursor, how row 25 scrolls, how colours combine into the attribute byte, and what StartConsole
 * keeps of the screen it finds. Table-driven tests reset the machine for each case, so nothing
 * carries over. What the console should find at start-up has to be set between
 * ResetScriptedMachine and StartConsole.
 */
#include "unit/MachineFixture.h"

#include <cstring>

namespace {

class ScreenTest : public MachineTest {};

struct PutCharCase {
    const char* Name;
    int Column, Row;
    Byte Code;
    int ExpectColumn, ExpectRow;
    bool Stored; // the code landed in the starting cell
};

const PutCharCase PutCharCases[] = {
    {"letter", 5, 3, 'A', 6, 3, true},
    {"code 0 is stored", 5, 3, 0, 6, 3, true},
    {"code 255 is stored", 5, 3, 255, 6, 3, true},
    {"bell stays", 5, 3, 7, 5, 3, false},
    {"backspace", 5, 3, 8, 4, 3, false},
    {"backspace in column 1", 1, 3, 8, 1, 3, false},
    {"line feed", 5, 3, 10, 5, 4, false},
    {"carriage return", 5, 3, 13, 1, 3, false},
    {"tab is a glyph", 5, 3, 9, 6, 3, true},
    {"wrap after column 80", 80, 3, 'x', 1, 4, true},
};

TEST_F(ScreenTest, PutCharMovesAndStoresByCode) {
    for (const PutCharCase& c : PutCharCases) {
        SCOPED_TRACE(c.Name);
        ResetScriptedMachine();
        StartConsole();
        SetForeground(14);
        SetBackground(1);
        MoveCursor(c.Column, c.Row);
        PutChar(c.Code);
        EXPECT_EQ(CursorColumn(), c.ExpectColumn);
        EXPECT_EQ(CursorRow(), c.ExpectRow);
        if (c.Stored) {
            EXPECT_EQ(CharAt(c.Column, c.Row), c.Code);
            // Background 1 is the high digit and foreground 14 the low one, hence 0x1E; a cell
            // that was not written keeps 7.
            EXPECT_EQ(AttributeAt(c.Column, c.Row), 0x1E);
        } else {
            EXPECT_EQ(CharAt(c.Column, c.Row), ' ');
            EXPECT_EQ(AttributeAt(c.Column, c.Row), 7);
        }
    }
}

TEST_F(ScreenTest, BellSoundsWithoutTouchingTheScreen) {
    PutChar(7);
    ASSERT_EQ(SoundLog().size(), 1u);
    EXPECT_EQ(SoundLog()[0].What, SoundRecord::Bell);
}

// Row 25 scrolls: every row moves up one, the new bottom row is blank in the
// current attribute.
TEST_F(ScreenTest, LineFeedAndWrapOnTheLastRowScroll) {
    for (Byte code : {Byte(10), Byte('z')}) {
        SCOPED_TRACE(int(code));
        ResetScriptedMachine();
        StartConsole();
        // The two marks follow the scroll: t goes from row 2 to row 1 and b from row 25 to row 24.
        MoveCursor(1, 2);
        PutChar('t');
        MoveCursor(3, 25);
        PutChar('b');
        SetForeground(4);
        SetBackground(2);
        // A line feed scrolls from any column and keeps it, here 7; a letter has to stand in
        // column 80 to wrap, and then goes on in column 1.
        MoveCursor(code == 10 ? 7 : 80, 25);
        PutChar(code);
        EXPECT_EQ(CharAt(1, 1), 't');
        EXPECT_EQ(CharAt(3, 24), 'b');
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), code == 10 ? 7 : 1);
        for (int column = 1; column <= ScreenColumns; ++column) {
            EXPECT_EQ(CharAt(column, 25), ' ');
            EXPECT_EQ(AttributeAt(column, 25), 0x24);
        }
    }
}

TEST_F(ScreenTest, MoveCursorIgnoresPositionsOffTheScreen) {
    MoveCursor(10, 12);
    for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}}) {
        MoveCursor(column, row);
        EXPECT_EQ(CursorColumn(), 10);
        EXPECT_EQ(CursorRow(), 12);
    }
    // The last column and row are still valid, so the limits are inclusive.
    MoveCursor(80, 25);
    EXPECT_EQ(CursorColumn(), 80);
    EXPECT_EQ(CursorRow(), 25);
}

struct AttributeCase {
    Byte Before;
    bool Foreground; // else background
    int Colour;
    Byte After;
};

// A foreground of 16 or more sets the blink bit, and a lower one clears it: 20 on 0x10 is 4 plus
// blink, 0x94, while 2 on 0x9F gives 0x12. A background keeps blink and foreground and uses its
// low three bits: 9 counts as 1, so 0x87 becomes 0x97.
const AttributeCase AttributeCases[] = {
    {0x17, true, 14, 0x1E}, {0x9F, true, 2, 0x12},  {0x10, true, 20, 0x94},
    {0x10, true, 31, 0x9F}, {0x10, true, 16, 0x90}, {0x07, false, 4, 0x47},
    {0x87, false, 9, 0x97}, {0xFF, false, 0, 0x8F}, {0x0A, false, 15, 0x7A},
};

TEST_F(ScreenTest, ColourRulesKeepTheOtherBits) {
    for (const AttributeCase& c : AttributeCases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(c.Before) << " colour " << std::dec << c.Colour);
        ScreenImage found{};
        // Byte 1 is the attribute of the top left cell, where the cursor has to be found for this
        // to count.
        found.Bytes[1] = c.Before;
        ResetScriptedMachine();
        SetFoundScreen(found);
        StartConsole();
        // Start-up takes the attribute under the cursor without its blink bit.
        ASSERT_EQ(CurrentAttribute(), c.Before & 0x7F);
        if (c.Before & 0x80) {
            // Puts back the blink bit that start-up dropped: 0x9F arrives as 0x1F, and foreground
            // 15 + 16 makes it 0x9F again.
            SetForeground((c.Before & 0x0F) + 16);
        }
        ASSERT_EQ(CurrentAttribute(), c.Before);
        if (c.Foreground) {
            SetForeground(c.Colour);
        } else {
            SetBackground(c.Colour);
        }
        EXPECT_EQ(CurrentAttribute(), c.After);
    }
}

TEST_F(ScreenTest, StartUpKeepsTextModesAndClearsOthers) {
    ScreenImage found;
    for (int i = 0; i < ScreenCells; ++i) {
        found.Bytes[i * 2] = 'a' + i % 26;
        found.Bytes[i * 2 + 1] = 0x1E;
    }
    for (int mode : {0, 1, 2, 3, 7, 4, 0x12, 0x13}) {
        SCOPED_TRACE(mode);
        ResetScriptedMachine();
        SetFoundVideoMode(mode);
        SetFoundScreen(found);
        SetFoundCursor(40, 12);
        StartConsole();
        bool kept = mode <= 3 || mode == 7;
        EXPECT_EQ(VideoMode, kept ? mode : 3);
        // Compares two truths: the picture must survive in a kept mode and must differ in the
        // others, which are replaced by mode 3.
        EXPECT_EQ(std::memcmp(TextScreen, found.Bytes, ScreenBytes) == 0, kept);
        if (!kept) {
            EXPECT_EQ(CharAt(40, 12), ' ');
            EXPECT_EQ(CurrentAttribute(), 7);
        } else {
            EXPECT_EQ(CursorColumn(), 40);
            EXPECT_EQ(CurrentAttribute(), 0x1E);
        }
    }
}

} // namespace
