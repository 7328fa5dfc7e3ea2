// The Linux console's own palette and bell, and the cursor sequences that
// must not reach it.
#include "console/terminal/LinuxConsole.h"
#include "console/MachineState.h"
#include "console/terminal/TerminalModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks three things: the escape sequences sent to set and restore the console's palette, bell
// and cursor, the colour mode chosen from the drivers found, and the reading of a vcsa image into
// a screen. The fixture's tests append to one output buffer and look for exact sequences in its
// bytes. The palette tests also rely on Shown, which carries what was last sent from one call to
// the next, and on DacRegisters, which outlives a test and so is loaded afresh before each. The
// later tests need no fixture and run tables of cases through small builders.
class LinuxConsoleTest : public ::testing::Test {
  protected:
    std::unique_ptr<OutputBuffer> Out = std::make_unique<OutputBuffer>();
    ConsolePalette Shown;

    void SetUp() override { LoadDefaultPalette(); }

    // Clears the buffer first, so the result holds only what this call sent. An empty string
    // therefore means that no entry had changed since the last call.
    std::string Palette() {
        ClearOutput(*Out);
        AppendConsolePalette(*Out, Shown, DacRegisters);
        return std::string(OutputView(*Out));
    }
};

TEST_F(LinuxConsoleTest, EachTextColourSetsItsConsoleEntry) {
    std::string first = Palette();
    // All 16 the first time, in the console's ANSI numbering.
    EXPECT_EQ(first.size(), 16u * 10u);
    // A sequence is ESC ] P, one hex digit for the entry and six for red, green and blue: 3 + 1 +
    // 6 = 10 bytes.
    EXPECT_NE(first.find("\x1b]P0000000"), std::string::npos);
    EXPECT_NE(first.find("\x1b]P40000aa"), std::string::npos); // DOS blue is console 4
    EXPECT_NE(first.find("\x1b]P1aa0000"), std::string::npos); // DOS red is console 1
    EXPECT_NE(first.find("\x1b]P3aa5500"), std::string::npos); // brown
    EXPECT_NE(first.find("\x1b]Pbffff55"), std::string::npos); // yellow
    EXPECT_NE(first.find("\x1b]Pfffffff"), std::string::npos);
}

TEST_F(LinuxConsoleTest, OnlyChangedEntriesAreSetAgain) {
    Palette();
    EXPECT_EQ(Palette(), "");
    // Three bytes an entry, red first, so + 1 is the green of entry 20. Only aa5500 turning to
    // aa0000 may be sent, as one sequence.
    DacRegisters.Bytes[20 * 3 + 1] = 0; // brown's DAC entry loses its green
    EXPECT_EQ(Palette(), "\x1b]P3aa0000");
    DacRegisters.Bytes[200 * 3] = 63; // not a text colour's entry
    EXPECT_EQ(Palette(), "");
}

TEST_F(LinuxConsoleTest, BellToneAndDefaults) {
    // The pitch in hertz goes out as CSI 10 and the length in milliseconds as CSI 11.
    AppendBellTone(*Out, 400, 50);
    EXPECT_EQ(OutputView(*Out), "\x1b[10;400]\x1b[11;50]");
    ClearOutput(*Out);
    AppendEndModes(*Out, ColourMode::ConsolePalette, FoundModes{});
    std::string end(OutputView(*Out));
    EXPECT_NE(end.find("\x1b]R"), std::string::npos);
    // Without a value, the two sequences put the bell's default pitch and length back.
    EXPECT_NE(end.find("\x1b[10]\x1b[11]"), std::string::npos);
}

// The palette read at the start goes back entry by entry; ESC ] R only
// where none could be read.
TEST_F(LinuxConsoleTest, ThePaletteFoundGoesBack) {
    FoundModes found;
    found.ConsoleColours.Known = true;
    for (int entry = 0; entry < 16; ++entry) {
        // The three components differ in most entries, so a swapped order shows. Entry 9 is 144,
        // 9, 246, which is sent as 9 and then 9009f6.
        found.ConsoleColours.Entries[entry] = {Byte(entry * 16), Byte(entry), Byte(255 - entry)};
    }
    AppendEndModes(*Out, ColourMode::ConsolePalette, found);
    std::string end(OutputView(*Out));
    EXPECT_EQ(end.find("\x1b]R"), std::string::npos);
    EXPECT_NE(end.find("\x1b]P00000ff"), std::string::npos);
    EXPECT_NE(end.find("\x1b]P99009f6"), std::string::npos);
    EXPECT_NE(end.find("\x1b]Pff00ff0"), std::string::npos);
    // The bell's two sequences end in ']' as well, so 18 leaves no room for a further palette
    // sequence.
    EXPECT_EQ(std::count(end.begin(), end.end(), ']'), 16 + 2) << "16 entries and the bell's two";
}

TEST_F(LinuxConsoleTest, NoDecscusrOnTheConsoleWhichWouldPrintItsFinalByte) {
    for (ColourMode mode : {ColourMode::ConsolePalette, ColourMode::ConsoleRedraw}) {
        for (bool end : {false, true}) {
            ClearOutput(*Out);
            if (end) {
                AppendEndModes(*Out, mode, FoundModes{});
            } else {
                AppendCursorShown(*Out, mode);
            }
            std::string bytes(OutputView(*Out));
            EXPECT_EQ(bytes.find(" q"), std::string::npos);
            // One comparison covers both ways: the console's own cursor sequence must be there
            // when the cursor is shown, and must be absent at the end.
            EXPECT_EQ(bytes.find("\x1b[?2c") != std::string::npos, !end);
        }
    }
    ClearOutput(*Out);
    AppendEndModes(*Out, ColourMode::Direct24, FoundModes{});
    std::string end(OutputView(*Out));
    EXPECT_NE(end.find("\x1b[0 q"), std::string::npos);
    EXPECT_EQ(end.find("\x1b]"), std::string::npos); // xterm can hang on these
}

// The kind of console from what sysfs lists, as the program reads it.
struct KindCase {
    const char* Name;
    bool OnVirtualConsole;
    std::vector<std::pair<const char*, bool>> Drivers; // name, bound
    // Bits per pixel, with 0 where there is no framebuffer or its depth is unknown.
    int FramebufferBits;
    ColourMode Wanted;
};

// Drivers are added in the case's order with no check of the count, so a case may list no more
// than facts.Drivers holds. The copy stops one short of the name's size and leaves the last byte
// as it was.
LinuxConsoleFacts FactsOf(const KindCase& c) {
    LinuxConsoleFacts facts;
    facts.OnVirtualConsole = c.OnVirtualConsole;
    for (const auto& [name, bound] : c.Drivers) {
        ConsoleDriver& driver = facts.Drivers[facts.DriverCount++];
        std::strncpy(driver.Name, name, sizeof driver.Name - 1);
        driver.Bound = bound;
    }
    facts.FramebufferBits = c.FramebufferBits;
    return facts;
}

TEST(ConsoleKind, FromTheBoundDriversAndTheFramebuffersDepth) {
    const char* vga = "(S) VGA+";
    const char* fb = "(M) frame buffer device";
    const char* dummy = "(S) dummy device";
    // Up to 8 bpp a pixel holds a palette index, so a new palette recolours what is already shown;
    // at 16 or 32 bpp it holds the colour itself and must be drawn again. Only bound drivers
    // count: an unbound framebuffer at 32 bpp leaves VGA its palette, a bound one does not.
    // Anything uncertain falls to ConsoleRedraw.
    const KindCase cases[] = {
        {"VGA text", true, {{vga, true}}, 0, ColourMode::ConsolePalette},
        {"VGA, fb0 unused", true, {{vga, true}, {fb, false}}, 32, ColourMode::ConsolePalette},
        {"8-bpp framebuffer", true, {{dummy, false}, {fb, true}}, 8, ColourMode::ConsolePalette},
        {"32-bpp framebuffer", true, {{fb, true}, {dummy, false}}, 32, ColourMode::ConsoleRedraw},
        {"16-bpp framebuffer", true, {{fb, true}}, 16, ColourMode::ConsoleRedraw},
        {"framebuffer of unknown depth", true, {{fb, true}}, 0, ColourMode::ConsoleRedraw},
        {"VGA and 32 bpp bound", true, {{vga, true}, {fb, true}}, 32, ColourMode::ConsoleRedraw},
        {"dummy console only", true, {{dummy, true}}, 0, ColourMode::ConsoleRedraw},
        {"nothing bound", true, {{vga, false}}, 0, ColourMode::ConsoleRedraw},
        {"no sysfs", true, {}, 0, ColourMode::ConsoleRedraw},
        {"TERM=linux on no virtual console", false, {{vga, true}}, 0, ColourMode::ConsoleRedraw},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecideConsoleColourMode(FactsOf(c)), c.Wanted);
    }
}

// A /dev/vcsaN image: header, then each cell's glyph and attribute.
std::vector<Byte> Vcsa(int rows, int columns, int cursorX, int cursorY) {
    std::vector<Byte> bytes = {Byte(rows), Byte(columns), Byte(cursorX), Byte(cursorY)};
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Glyph and attribute repeat at different distances, so a cell taken from the wrong
            // place is noticed. Row 1, column 0 and row 0, column 16 share attribute 16, but their
            // glyphs are 'B' and 'Q'.
            bytes.push_back(Byte('A' + (row + column) % 26));
            bytes.push_back(Byte(row * 16 + column));
        }
    }
    return bytes;
}

// The cursor stays inside the 80 x 25 screen, on its last column or row.
TEST(Vcsa, TheTopLeftScreenAndTheCursorFromAConsoleOfAnySize) {
    struct Case {
        // The cursor is counted from 0 in the image and from 1 in the result: 11, 4 becomes 12, 5.
        // On the 128-column console 100, 40 would be 101, 41 and is held at 80, 25.
        int Rows, Columns, CursorX, CursorY, WantedColumn, WantedRow;
    };
    const Case cases[] = {
        {25, 80, 0, 0, 1, 1},
        {30, 80, 11, 4, 12, 5},
        {48, 128, 100, 40, 80, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Columns);
        std::vector<Byte> bytes = Vcsa(c.Rows, c.Columns, c.CursorX, c.CursorY);
        Byte screen[ScreenBytes] = {};
        int column = 0;
        int row = 0;
        // Stops here on failure, as the cells below would mean nothing.
        ASSERT_TRUE(ParseVcsa(bytes.data(), int(bytes.size()), screen, column, row));
        EXPECT_EQ(column, c.WantedColumn);
        EXPECT_EQ(row, c.WantedRow);
        for (int r = 0; r < ScreenRows; ++r) {
            for (int col = 0; col < ScreenColumns; ++col) {
                // The two row lengths differ on a wide console. With 128 columns, row 1 starts at
                // byte 4 + 256 = 260 of the image but at byte 160 of the screen.
                const Byte* cell = screen + (r * ScreenColumns + col) * 2;
                ASSERT_EQ(cell[0], Byte('A' + (r + col) % 26)) << col << "," << r;
                ASSERT_EQ(cell[1], Byte(r * 16 + col)) << col << "," << r;
            }
        }
    }
}

TEST(Vcsa, NoScreenFromTooSmallAConsoleOrTooFewBytes) {
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
    };
    std::vector<Byte> cut = Vcsa(25, 80, 0, 0);
    // A full image is 4 + 25 * 80 * 2 = 4004 bytes, so this one has 4003.
    cut.pop_back();
    // 480 columns, which the header's byte holds as 224.
    std::vector<Byte> wide = Vcsa(67, 480, 0, 0);
    const Case cases[] = {
        {"79 columns", Vcsa(25, 79, 0, 0)},
        {"24 rows", Vcsa(24, 80, 0, 0)},
        {"one byte short", cut},
        {"sizes past the header's bytes", wide},
        {"header only", {25, 80, 0, 0}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Byte screen[ScreenBytes] = {};
        // Values that no case has as its cursor, so a write to either before the refusal shows.
        int column = 7;
        int row = 9;
        // An empty vector's data() may be null, so the length has to be checked before the header
        // is read.
        EXPECT_FALSE(ParseVcsa(c.Bytes.data(), int(c.Bytes.size()), screen, column, row));
        EXPECT_EQ(column, 7);
        EXPECT_EQ(row, 9);
        // The first cell's glyph would be 'A', so a zero here shows that it was not copied.
        EXPECT_EQ(screen[0], 0);
    }
}

} // namespace
