// The display's frames, played on a model terminal: the terminal ends up
// showing the emulated screen through the DAC, and a frame carries only the
// cells that changed, with SGR only where the colours change.
#include "unit/terminal/ModelTerminal.h"

#include "console/Console.h"
#include "console/PcState.h"
#include "console/terminal/Cp437.h"
#include "console/terminal/Display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

class DisplayTest : public ::testing::Test {
  protected:
    Byte Screen[ScreenBytes];
    Palette Dac;
    ColourMode Mode = ColourMode::Direct24;
    std::unique_ptr<TerminalPicture> Picture = std::make_unique<TerminalPicture>();
    std::unique_ptr<OutputBuffer> Out = std::make_unique<OutputBuffer>();
    ModelTerminal Terminal;
    int CursorColumn = 1;
    int CursorRow = 1;
    bool CursorVisible = false;

    void SetUp() override {
        for (int i = 0; i < ScreenCells; ++i) {
            Screen[i * 2] = ' ';
            Screen[i * 2 + 1] = 7;
        }
        LoadDefaultPalette();
        Dac = DacRegisters;
    }

    void Put(int column, int row, Byte code, Byte attribute) {
        Byte* cell = &Screen[((row - 1) * ScreenColumns + column - 1) * 2];
        cell[0] = code;
        cell[1] = attribute;
    }

    FrameSource Source() {
        FrameSource source;
        source.Screen = Screen;
        source.Mode = Mode;
        ResolveColours(source, Dac);
        source.CursorColumn = CursorColumn;
        source.CursorRow = CursorRow;
        source.CursorVisible = CursorVisible;
        return source;
    }

    // One frame, played on the model; returns its bytes.
    std::string Frame() {
        ClearOutput(*Out);
        DrawFrame(*Picture, Source(), *Out);
        std::string bytes(OutputView(*Out));
        Terminal.StartCounting();
        Terminal.Feed(bytes);
        return bytes;
    }

    std::string FirstFrame() {
        ClearOutput(*Out);
        DrawClear(*Picture, *Out);
        Terminal.Feed(OutputView(*Out));
        return Frame();
    }

    std::string ExpectedColour(int textColour) {
        Rgb rgb = TextColourRgb(Dac, textColour);
        return "rgb:" + std::to_string(rgb.Red) + "," + std::to_string(rgb.Green) + "," +
               std::to_string(rgb.Blue);
    }

    // The model shows the emulated screen, cell for cell.
    void ExpectTerminalShowsScreen() {
        for (int row = 1; row <= ScreenRows; ++row) {
            for (int column = 1; column <= ScreenColumns; ++column) {
                const Byte* cell = &Screen[((row - 1) * ScreenColumns + column - 1) * 2];
                const ModelCell& shown = Terminal.At(column, row);
                SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
                const Utf8Glyph& glyph = LookUpGlyphUtf8(cell[0]);
                ASSERT_EQ(shown.Glyph, std::string(glyph.Bytes, std::size_t(glyph.Length)));
                ASSERT_EQ(shown.Pen.Foreground, ExpectedColour(cell[1] & 15));
                ASSERT_EQ(shown.Pen.Background, ExpectedColour((cell[1] >> 4) & 7));
                ASSERT_EQ(shown.Pen.Blink, (cell[1] & 0x80) != 0);
            }
        }
        EXPECT_FALSE(Terminal.Scrolled);
    }
};

TEST_F(DisplayTest, FirstFramePaintsEveryCellWithOneSgrPerColourRun) {
    for (int column = 10; column < 20; ++column) {
        Put(column, 5, 'X', 0x1E); // yellow on blue
    }
    FirstFrame();
    EXPECT_EQ(Terminal.WrittenCells(), ScreenCells);
    EXPECT_EQ(Terminal.SgrCount, 3); // grey, yellow on blue, grey again
    ExpectTerminalShowsScreen();
}

TEST_F(DisplayTest, GlyphsAreTheVgaOnes) {
    Put(1, 1, 0, 7);
    Put(2, 1, 255, 7);
    Put(3, 1, 196, 7);
    Put(4, 1, 1, 7);
    Put(5, 1, 219, 7);
    Put(80, 25, 249, 7);
    FirstFrame();
    EXPECT_EQ(Terminal.At(1, 1).Glyph, " ");
    EXPECT_EQ(Terminal.At(2, 1).Glyph, " ");
    EXPECT_EQ(Terminal.At(3, 1).Glyph, "\u2500");
    EXPECT_EQ(Terminal.At(4, 1).Glyph, "\u263A");
    EXPECT_EQ(Terminal.At(5, 1).Glyph, "\u2588");
    EXPECT_EQ(Terminal.At(80, 25).Glyph, "\u2219");
}

TEST_F(DisplayTest, LaterFramesCarryOnlyTheChangedCells) {
    const char* text = "Handle";
    for (int i = 0; text[i] != '\0'; ++i) {
        Put(20 + i, 3, Byte(text[i]), 0x02);
    }
    FirstFrame();
    EXPECT_EQ(Frame(), ""); // nothing changed: nothing sent

    Put(1, 1, 'a', 7);
    Put(80, 1, 'b', 7); // the last column: the cursor then waits to wrap
    Put(1, 2, 'c', 7);
    Put(40, 12, 'd', 0x4F); // white on red
    Put(80, 25, 'e', 7);
    Put(22, 3, 'N', 0x02);
    Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 6);
    EXPECT_EQ(Terminal.GlyphCount, 6);
    // The pen from the first frame is still grey. In painting order: three
    // grey cells, then green (SGR), red (SGR), grey again (SGR).
    EXPECT_EQ(Terminal.SgrCount, 3);
    ExpectTerminalShowsScreen();

    // The frame ended in the last column, where a terminal holds the cursor
    // back to wrap: the next frame must not count from column 81.
    Put(80, 3, 'f', 7);
    Frame();
    Put(79, 4, 'g', 7);
    Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 1);
    ExpectTerminalShowsScreen();
}

TEST_F(DisplayTest, APaletteChangeRepaintsExactlyTheCellsThatChangeColour) {
    for (int column = 1; column <= 5; ++column) {
        Put(column, 1, 'R', 0x04); // red on black
    }
    Put(1, 10, 'W', 0x0F);
    FirstFrame();

    Dac.Bytes[4 * 3] = 30; // red's DAC entry
    Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 5);
    ExpectTerminalShowsScreen();

    Dac.Bytes[100 * 3] = 63; // an entry no text colour uses
    EXPECT_EQ(Frame(), "");

    // Black's entry: every background, so every cell.
    Dac.Bytes[0] = 10;
    Frame();
    EXPECT_EQ(Terminal.WrittenCells(), ScreenCells);
    ExpectTerminalShowsScreen();
}

TEST_F(DisplayTest, TheShadowKeepsColoursNotAttributes) {
    FirstFrame();
    // Light grey and white made the same colour: a cell that changes from
    // one to the other looks the same and is not sent again.
    Dac.Bytes[63 * 3 + 0] = Dac.Bytes[7 * 3 + 0];
    Dac.Bytes[63 * 3 + 1] = Dac.Bytes[7 * 3 + 1];
    Dac.Bytes[63 * 3 + 2] = Dac.Bytes[7 * 3 + 2];
    Put(30, 7, ' ', 0x0F);
    EXPECT_EQ(Frame(), "");
}

TEST_F(DisplayTest, BlinkIsSgr5) {
    Put(3, 3, 'B', 0x87);
    FirstFrame();
    EXPECT_TRUE(Terminal.At(3, 3).Pen.Blink);
    EXPECT_FALSE(Terminal.At(4, 3).Pen.Blink);
    ExpectTerminalShowsScreen();
}

TEST_F(DisplayTest, EveryColourModeShowsTheScreen) {
    struct Case {
        ColourMode Mode;
        const char* Brown;
    };
    const Case cases[] = {
        {ColourMode::Direct24, "rgb:170,85,0"},
        {ColourMode::Xterm256, "256:130"},
        {ColourMode::Ansi16, "ansi:3"},
        {ColourMode::ConsolePalette, "ansi:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Brown);
        Mode = c.Mode;
        Picture = std::make_unique<TerminalPicture>();
        Put(7, 7, 'b', 0x06);
        FirstFrame();
        EXPECT_EQ(Terminal.At(7, 7).Pen.Foreground, c.Brown);
    }
}

TEST_F(DisplayTest, CursorEndsAtTheEmulatedCursorWhenVisible) {
    CursorVisible = true;
    CursorColumn = 12;
    CursorRow = 9;
    std::string first = FirstFrame();
    EXPECT_TRUE(Terminal.CursorShown);
    EXPECT_EQ(Terminal.Column, 12);
    EXPECT_EQ(Terminal.Row, 9);
    EXPECT_NE(first.find("\x1b[3 q"), std::string::npos); // a thin underline

    Put(50, 20, 'x', 7);
    CursorColumn = 13;
    Frame();
    EXPECT_EQ(Terminal.Column, 13);
    EXPECT_EQ(Terminal.Row, 9);

    CursorVisible = false;
    std::string hidden = Frame();
    EXPECT_FALSE(Terminal.CursorShown);
    EXPECT_EQ(Frame(), ""); // hidden already
    CursorVisible = true;
    Frame();
    EXPECT_TRUE(Terminal.CursorShown);
}

TEST(CursorShape, VisibleWhenTheStartLineIsAtMostTheEndLine) {
    struct Case {
        Word Shape;
        bool Visible;
    };
    const Case cases[] = {
        {CursorNormal, true},  // 13..13
        {CursorHidden, false}, // 15..0
        {0x0607, true},        {0x0000, true},
        {0x0E0D, false},       {0x0D2D, true}, // end line from bits 0-4 only: 13
        {0x0D20, false},                       // end line 0
        {0x2000, false},                       // start 32: off
        {0x1F1F, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Shape);
        EXPECT_EQ(CursorShapeVisible(c.Shape), c.Visible);
    }
}

TEST_F(DisplayTest, SizeNoticeIsOneLineAndThePictureComesBackWhole) {
    FirstFrame();
    ClearOutput(*Out);
    DrawSizeNotice(*Picture, 30, *Out);
    Terminal.Feed(OutputView(*Out));
    std::string line;
    for (int column = 1; column <= ScreenColumns; ++column) {
        line += Terminal.At(column, 1).Glyph;
    }
    EXPECT_EQ(line.find_last_not_of(' ') + 1, 30u);
    EXPECT_FALSE(Terminal.CursorShown);
    for (int column = 1; column <= ScreenColumns; ++column) {
        EXPECT_EQ(Terminal.At(column, 2).Glyph, " ");
    }

    ClearOutput(*Out);
    DrawClear(*Picture, *Out);
    Terminal.Feed(OutputView(*Out));
    Frame();
    EXPECT_EQ(Terminal.WrittenCells(), ScreenCells);
    ExpectTerminalShowsScreen();
}

TEST_F(DisplayTest, TheLargestFrameFitsTheBuffer) {
    // Every other cell changed, each with its own colours, blinking, drawn
    // as a three-byte glyph: the most a frame can carry.
    for (int i = 0; i < ScreenCells; ++i) {
        Screen[i * 2] = 0xDB;
        Screen[i * 2 + 1] = Byte(0x80 | (i % 128));
    }
    FirstFrame();
    for (int i = 0; i < ScreenCells; i += 2) {
        Screen[i * 2 + 1] = Byte(0x80 | ((i * 7 + 3) % 128));
    }
    for (int entry = 0; entry < 64; ++entry) {
        Dac.Bytes[entry * 3] = Byte(63 - entry % 64);
    }
    std::string bytes = Frame();
    EXPECT_LT(Out->Length, OutputCapacity);
    ExpectTerminalShowsScreen();
}

} // namespace
