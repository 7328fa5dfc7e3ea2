// TerminalFrame's frames, played on a model terminal: the terminal ends up
// showing the emulated screen through the DAC, and a frame carries only the
// cells that changed, with SGR only where the colours change.
#include "unit/console/terminal/ModelTerminal.h"

#include "console/Console.h"
#include "console/MachineState.h"
#include "console/terminal/Cp437.h"
#include "console/terminal/TerminalFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    bool LastColumnWraps = false;
    bool PaletteStep = false;
    bool Approximate = false;
    bool WeighColourOrder = false;
    const GlyphEncoding* Glyphs = nullptr;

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
        if (Approximate) {
            ResolveApproximateColours(source, Dac);
        } else {
            ResolveColours(source, Dac);
        }
        source.CursorColumn = CursorColumn;
        source.CursorRow = CursorRow;
        source.CursorVisible = CursorVisible;
        source.LastColumnWraps = LastColumnWraps;
        source.PaletteStep = PaletteStep;
        source.Glyphs = Glyphs;
        source.WeighColourOrder = WeighColourOrder;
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

    // What the model shows for a text colour in `mode`: its entry in the
    // terminal's palette, else its colour.
    std::string ExpectedShown(ColourMode mode, int textColour) {
        return mode == ColourMode::TerminalPalette
                   ? "ansi:" + std::to_string(AnsiNumberOfTextColour(textColour))
                   : ExpectedColour(textColour);
    }

    // The model shows the emulated screen in the palette's entries.
    void ExpectTerminalShowsEntries() {
        for (int index = 0; index < ScreenCells; ++index) {
            const ModelCell& shown =
                Terminal.At(index % ScreenColumns + 1, index / ScreenColumns + 1);
            SCOPED_TRACE("cell " + std::to_string(index));
            ASSERT_EQ(shown.Pen.Foreground,
                      ExpectedShown(ColourMode::TerminalPalette, Screen[index * 2 + 1] & 15));
            ASSERT_EQ(shown.Pen.Background,
                      ExpectedShown(ColourMode::TerminalPalette, (Screen[index * 2 + 1] >> 4) & 7));
        }
    }

    // The SGR sequences of `bytes`, in order.
    static std::vector<std::string> Sgrs(const std::string& bytes) {
        std::vector<std::string> found;
        for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
             at = bytes.find("\x1b[", at + 1)) {
            std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
            if (end != std::string::npos && bytes[end] == 'm') {
                found.push_back(bytes.substr(at, end + 1 - at));
            }
        }
        return found;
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

// ISO-8859-1, whose characters are the first 256 of Unicode, with the DEC
// special graphics set for the lines.
struct Latin1Terminal {
    TerminalCharacterSet Set;
    Latin1Terminal() {
        EightBitTable table{};
        for (int byte = 0; byte < 256; ++byte) {
            table.Characters[byte] = char32_t(byte);
        }
        MakeEightBitSet(Set, table, true);
    }
    void Attach(ModelTerminal& terminal) {
        terminal.ByteGlyphs.assign(256, "");
        for (int byte = 0xA0; byte < 256; ++byte) {
            Utf8Glyph glyph = EncodeUtf8(char32_t(byte));
            terminal.ByteGlyphs[byte] = std::string(glyph.Bytes, std::size_t(glyph.Length));
        }
    }
};

std::size_t CountOf(const std::string& bytes, char byte) {
    return std::size_t(std::count(bytes.begin(), bytes.end(), byte));
}

// Lines go in the DEC set between SO and SI, one shift for each change of
// set; a letter of the set is itself.
TEST_F(DisplayTest, LineDrawingGoesThroughTheDecSetShiftingOnlyAtChanges) {
    Latin1Terminal latin1;
    latin1.Attach(Terminal);
    Glyphs = &latin1.Set.Glyphs;
    ClearOutput(*Out);
    AppendCharacterSetStart(*Out, latin1.Set);
    Terminal.Feed(OutputView(*Out));
    const Byte row[] = {0xDA, 0xC4, 0xC4, 'A', 0x82, 0xC4, 0xBF};
    for (int i = 0; i < 7; ++i) {
        Put(3 + i, 2, row[i], 7);
    }
    std::string bytes = FirstFrame();
    const char* shown[] = {"┌", "─", "─", "A", "é", "─", "┐"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Terminal.At(3 + i, 2).Glyph, shown[i]) << i;
    }
    EXPECT_EQ(Terminal.At(10, 2).Glyph, " ") << "the blank after the line is a blank";
    EXPECT_EQ(CountOf(bytes, ''), 2u) << bytes;
    EXPECT_EQ(CountOf(bytes, ''), 2u) << bytes;
    EXPECT_EQ(Terminal.UnknownBytes, 0);
    for (char byte : bytes) {
        EXPECT_FALSE(Byte(byte) >= 0x80 && Byte(byte) < 0xA0) << int(Byte(byte));
    }
    // The notice of a small window, right after a line, is text.
    ClearOutput(*Out);
    Put(1, 25, 0xC4, 7);
    Frame();
    ClearOutput(*Out);
    DrawSizeNotice(*Picture, 80, *Out);
    Terminal.Feed(OutputView(*Out));
    EXPECT_EQ(Terminal.At(1, 1).Glyph, "P");
}

// Output given up part way may have left either set in force: after the
// clear that follows, the first glyph says which.
TEST_F(DisplayTest, ShiftIsSentAgainAfterAClearThatMayFollowACut) {
    Latin1Terminal latin1;
    Glyphs = &latin1.Set.Glyphs;
    Put(1, 1, 0xC4, 7);
    Put(80, 25, 0xC4, 7);
    FirstFrame();
    EXPECT_EQ(Picture->Shift, ShiftState::Out);
    std::string again = FirstFrame();
    ASSERT_NE(again.find('q'), std::string::npos);
    EXPECT_EQ(again.find('\x0e'), again.find('q') - 1) << again;
}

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
        {ColourMode::Direct24, "rgb:170,85,0"}, {ColourMode::Xterm256, "256:130"},
        {ColourMode::Ansi16, "ansi:3"},         {ColourMode::ConsolePalette, "ansi:3"},
        {ColourMode::ConsoleRedraw, "ansi:3"},  {ColourMode::TerminalPalette, "ansi:3"},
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

// The terminal's palette taken into use (or given up) mid-run: every cell
// is drawn again in the new mode's colours, as the same word can mean a
// 24-bit colour in one and an entry in the other (black is 0 in both).
TEST_F(DisplayTest, AChangeOfColourModeDrawsEveryCellAgain) {
    for (int column = 1; column <= ScreenColumns; ++column) {
        Put(column, 3, 'k', 0x00); // black on black: 0 and 0 either way
    }
    FirstFrame();
    for (ColourMode mode : {ColourMode::TerminalPalette, ColourMode::Direct24}) {
        SCOPED_TRACE(int(mode));
        Mode = mode;
        Frame();
        EXPECT_EQ(Terminal.WrittenCells(), ScreenCells);
        EXPECT_EQ(Terminal.At(1, 3).Pen.Foreground,
                  mode == ColourMode::Direct24 ? "rgb:0,0,0" : "ansi:0");
        EXPECT_EQ(Frame(), "");
    }
}

// The terminal's palette given up at the end, its entries given back as xterm
// reported them: the cells those show as the next mode wants them stay
// (white, black, and the blanks on black), the rest are drawn again; in the
// 16 colours, the same SGRs as the palette's, every cell stays, whatever
// the entries.
TEST_F(DisplayTest, CellsThatTheGivenBackEntriesShowAsWantedStay) {
    struct Case {
        ColourMode Mode;
        bool EntriesKnown;
        int Drawn; // the grey letter, the blank on blue and the blank under the cursor
        const char* Grey;
        const char* Blue;
    };
    const Case cases[] = {
        {ColourMode::Direct24, true, 3, "rgb:170,170,170", "rgb:0,0,170"},
        {ColourMode::Xterm256, true, 3, "256:248", "256:19"},
        // Nothing known: every cell, even black on black,
        // whose word is 0 in both modes.
        {ColourMode::Direct24, false, ScreenCells, "rgb:170,170,170", "rgb:0,0,170"},
        {ColourMode::Ansi16, false, 0, "ansi:7", "ansi:4"}};
    EntryColours xterm;
    const Rgb reported[16] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                              {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                              {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                              {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    std::copy(std::begin(reported), std::end(reported), xterm.Entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        xterm.Known = c.EntriesKnown ? 0xFFFF : 0;
        Mode = ColourMode::TerminalPalette;
        Picture = std::make_unique<TerminalPicture>();
        Put(5, 5, 'W', 0x0F);
        Put(6, 5, 'g', 0x07);
        Put(7, 5, 'k', 0x00);
        Put(30, 10, ' ', 0x17);
        CursorVisible = true;
        CursorColumn = 40;
        CursorRow = 12;
        FirstFrame();
        Mode = c.Mode;
        CarryCellsToMode(*Picture, Source(), xterm);
        Frame();
        EXPECT_EQ(Terminal.WrittenCells(), c.Drawn);
        EXPECT_EQ(Terminal.At(6, 5).Pen.Foreground, c.Grey);
        EXPECT_EQ(Terminal.At(30, 10).Pen.Background, c.Blue);
        EXPECT_EQ(Frame(), "");
    }
}

// The terminal's palette taken into use at the start, its entries for black
// and red set: the cells that look the same in them stay (in 24-bit colour
// the red letter too; in the 256 colours it was the set's nearest red),
// pinned to the entries, as they are drawn in colours of their own; once an
// entry changes, the cells pinned to it are drawn again.
TEST_F(DisplayTest, CellsThatLookTheSameInTheSetEntriesStayPinnedToThem) {
    struct Case {
        ColourMode Mode;
        int Drawn;          // the red letter, where it does not look the same
        int DrawnForTheRed; // once red's entry has changed
    };
    const Case cases[] = {{ColourMode::Direct24, 0, 1}, {ColourMode::Xterm256, 1, 0}};
    EntryColours set;
    set.Known = 1u << 0 | 1u << 1;
    set.Entries[1] = TextColourRgb(Dac, 4); // ANSI red is the VGA's colour 4
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        Mode = c.Mode;
        Picture = std::make_unique<TerminalPicture>();
        Put(5, 5, 'R', 0x04);
        FirstFrame();
        Mode = ColourMode::TerminalPalette;
        CarryCellsToMode(*Picture, Source(), set);
        Frame();
        EXPECT_EQ(Terminal.WrittenCells(), c.Drawn);
        EXPECT_EQ(Frame(), "");
        ForgetPinnedCells(*Picture, 1u << 1);
        Frame();
        EXPECT_EQ(Terminal.WrittenCells(), c.DrawnForTheRed);
        EXPECT_EQ(Terminal.At(5, 5).Pen.Foreground, "ansi:1");
        ForgetPinnedCells(*Picture, 1u << 0);
        Frame();
        EXPECT_EQ(Terminal.WrittenCells(), ScreenCells);
        ExpectTerminalShowsEntries();
    }
}

// One step of a fade on the Linux console and on a terminal whose palette
// holds: where the palette repaints the screen the frame has no cells (the
// palette escape goes before it); on a truecolour framebuffer it draws
// again exactly the cells whose colour changed, blanks left out.
TEST_F(DisplayTest, PaletteStepOnEachKindOfLinuxConsole) {
    struct Case {
        ColourMode Mode;
        int Redrawn;
    };
    const Case cases[] = {{ColourMode::ConsolePalette, 0},
                          {ColourMode::ConsoleRedraw, 3},
                          {ColourMode::TerminalPalette, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        Mode = c.Mode;
        Picture = std::make_unique<TerminalPicture>();
        Dac = DacRegisters;
        PaletteStep = false;
        Put(10, 5, 'g', 0x02);
        Put(11, 5, 'g', 0x02);
        Put(40, 12, 'g', 0x02);
        Put(20, 5, 'w', 0x07);
        Put(30, 5, ' ', 0x02);
        FirstFrame();
        Dac.Bytes[2 * 3 + 1] -= 1; // green one step darker
        PaletteStep = true;
        std::string step = Frame();
        EXPECT_EQ(std::count(step.begin(), step.end(), 'g'), c.Redrawn);
        EXPECT_EQ(step.find('w'), std::string::npos);
        EXPECT_EQ(Terminal.At(40, 12).Pen.Foreground, "ansi:2");
        EXPECT_EQ(Frame(), ""); // nothing more until the next step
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

TEST_F(DisplayTest, AnSgrSetsOnlyWhatChangesInThePen) {
    FirstFrame(); // light grey on black everywhere
    struct Step {
        Byte Attribute;
        const char* Sgr;
    };
    const Step steps[] = {
        {0x0F, "\x1b[38;2;255;255;255m"}, // white: the foreground alone
        {0x8F, "\x1b[5m"},                // blinking
        {0x1F, "\x1b[25;48;2;0;0;170m"},  // no longer, on blue
        {0x97, "\x1b[5;38;2;170;170;170m"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Sgr);
        Put(10, 5, 'X', step.Attribute);
        std::vector<std::string> sgrs = Sgrs(Frame());
        ASSERT_EQ(sgrs.size(), 1u);
        EXPECT_EQ(sgrs[0], step.Sgr);
        ExpectTerminalShowsScreen();
    }
}

TEST_F(DisplayTest, AShortGapIsDrawnAgainAndALongOneJumped) {
    Put(11, 8, 'r', 0x4F); // white on red, between two cells that change below
    FirstFrame();

    // One unchanged cell in the pen already set: drawing it again (one
    // byte) beats any move.
    Put(10, 5, 'a', 7);
    Put(12, 5, 'b', 7);
    std::string shortGap = Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 3);
    EXPECT_NE(shortGap.find("a b"), std::string::npos);
    ExpectTerminalShowsScreen();

    // Nineteen cells: a move.
    Put(20, 6, 'c', 7);
    Put(40, 6, 'd', 7);
    std::string longGap = Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 2);
    EXPECT_NE(longGap.find("c\x1b[19Cd"), std::string::npos);
    ExpectTerminalShowsScreen();

    // One cell, but in other colours: two SGRs to draw it, so a move.
    Put(10, 8, 'e', 7);
    Put(12, 8, 'f', 7);
    std::string colouredGap = Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 2);
    EXPECT_NE(colouredGap.find("e\x1b[Cf"), std::string::npos);
    ExpectTerminalShowsScreen();
}

// On a wider terminal the cursor after column 80 stands in column 81; only
// an 80-column one wraps to the next row.
TEST_F(DisplayTest, RowsFollowByTheTerminalsOwnWrapOnlyWhenItIs80Wide) {
    for (bool wraps : {true, false}) {
        SCOPED_TRACE(wraps ? "80 columns" : "100 columns");
        LastColumnWraps = wraps;
        Picture = std::make_unique<TerminalPicture>();
        Terminal = ModelTerminal{};
        Terminal.Columns = wraps ? 80 : 100;
        Terminal.Cells.resize(std::size_t(Terminal.Columns * Terminal.Rows));
        FirstFrame();
        // Letters of their own each time round, so that the cells change.
        char x = wraps ? 'x' : 'X';
        char y = wraps ? 'y' : 'Y';
        Put(80, 3, Byte(x), 7);
        Put(1, 4, Byte(y), 7);
        std::string bytes = Frame();
        std::string joined = wraps ? std::string{x, y} : std::string{x, '\r', '\n', y};
        EXPECT_NE(bytes.find(joined), std::string::npos) << testing::PrintToString(bytes);
        ExpectTerminalShowsScreen();

        // Two unchanged cells across the row's end: drawn again only where
        // the terminal wraps.
        Put(79, 6, Byte(x), 7);
        Put(2, 7, Byte(y), 7);
        bytes = Frame();
        EXPECT_EQ(bytes.find(std::string{x, ' ', ' ', y}) != std::string::npos, wraps);
        ExpectTerminalShowsScreen();

        // The last cell of all, then the first: nothing scrolls.
        Put(80, 25, Byte(x), 7);
        Frame();
        Put(1, 1, Byte(y), 7);
        Frame();
        ExpectTerminalShowsScreen();
    }
}

TEST_F(DisplayTest, APaletteStepLeavesABlanksUnseenColourUntilTheNextFrame) {
    Put(5, 5, 'L', 7);
    Put(30, 10, ' ', 0x17); // a blank on blue
    FirstFrame();

    // Light grey dims: of the grey cells only the letter shows it. The blank
    // on blue is sent for its background, which dims too.
    PaletteStep = true;
    Dac.Bytes[7 * 3 + 0] = Dac.Bytes[7 * 3 + 1] = Dac.Bytes[7 * 3 + 2] = 30;
    Dac.Bytes[1 * 3 + 2] = 30;
    Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 2);
    EXPECT_EQ(Terminal.At(5, 5).Pen.Foreground, ExpectedColour(7));
    EXPECT_EQ(Terminal.At(30, 10).Pen.Background, ExpectedColour(1));
    EXPECT_NE(Terminal.At(1, 1).Pen.Foreground, ExpectedColour(7));
    // A blank's glyph still counts.
    Put(6, 5, 'M', 7);
    Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 1);

    // The next frame that is not a palette step brings every blank up to date.
    PaletteStep = false;
    Frame();
    int staleBlanksSent = 0;
    for (int i = 0; i < ScreenCells; ++i) {
        bool staleBlank = Screen[i * 2] == ' ' && Screen[i * 2 + 1] == 7;
        staleBlanksSent += staleBlank && Terminal.Cells[std::size_t(i)].Written ? 1 : 0;
    }
    EXPECT_EQ(staleBlanksSent, ScreenCells - 3);
    ExpectTerminalShowsScreen();
    EXPECT_EQ(Frame(), "");
}

// In the terminal's own palette a fade never changes a cell's word, so a
// blank whose foreground or blank code alone changed is a change from one
// picture to the next that cannot be seen: no frame sends it, but for the
// cell the cursor is shown in, which some terminals draw in its foreground.
// Elsewhere the frame after the fade brings such blanks up to date.
TEST_F(DisplayTest, InTheTerminalsPaletteABlanksUnseenChangeIsSentOnlyUnderTheCursor) {
    struct Case {
        ColourMode Mode;
        int Sent;        // of the three changed blanks
        int UnderCursor; // then, with the cursor shown in one
    };
    const Case cases[] = {{ColourMode::TerminalPalette, 1, 1}, {ColourMode::Direct24, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        Mode = c.Mode;
        Picture = std::make_unique<TerminalPicture>();
        Put(10, 3, ' ', 0x07);
        Put(11, 3, ' ', 0x07);
        Put(12, 3, ' ', 0x07);
        CursorVisible = false;
        FirstFrame();
        Put(10, 3, ' ', 0x0F); // white on black: the foreground alone
        Put(11, 3, 0, 0x02);   // a placeholder, green
        Put(12, 3, ' ', 0x17); // on blue, which shows
        Frame();
        EXPECT_EQ(Terminal.WrittenCells(), c.Sent);
        EXPECT_EQ(Terminal.At(12, 3).Pen.Background, ExpectedShown(c.Mode, 1));
        CursorVisible = true;
        CursorColumn = 11;
        CursorRow = 3;
        Frame();
        EXPECT_EQ(Terminal.WrittenCells(), c.UnderCursor);
        EXPECT_EQ(Terminal.At(11, 3).Pen.Foreground, ExpectedShown(c.Mode, 2));
    }
}

// A step in the 256-colour set over a slow link: the shadow knows its cells
// as approximate, so the exact frame after it draws them again, also where
// the entry's number is the same as the exact colour (blue, 0,0,170, is 170
// packed; entry 170 is 215,95,215). Black is in the set as it is, and the
// cells in it are left alone both ways.
TEST_F(DisplayTest, AnApproximateStepIsDrawnAgainExactlyByTheNextFrame) {
    Put(5, 5, 'B', 0x01);
    Put(6, 5, 'b', 0x01);
    FirstFrame();

    PaletteStep = true;
    Approximate = true;
    Dac.Bytes[1 * 3 + 0] = 54;
    Dac.Bytes[1 * 3 + 1] = 24;
    Dac.Bytes[1 * 3 + 2] = 54;
    std::string step = Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 2);
    EXPECT_EQ(Terminal.At(5, 5).Pen.Foreground, "256:170");
    EXPECT_EQ(Terminal.At(6, 5).Pen.Foreground, "256:170");
    EXPECT_EQ(Terminal.At(5, 5).Pen.Background, "rgb:0,0,0");
    EXPECT_EQ(step.find("38;2;"), std::string::npos);

    PaletteStep = false;
    Approximate = false;
    LoadDefaultPalette();
    Dac = DacRegisters;
    Frame();
    EXPECT_EQ(Terminal.WrittenCells(), 2);
    ExpectTerminalShowsScreen();
    EXPECT_EQ(Frame(), "");
}

// Only 24-bit colour has a cheaper set to fall back on.
TEST_F(DisplayTest, AnApproximateStepIsExactInEveryOtherMode) {
    for (ColourMode mode : {ColourMode::Xterm256, ColourMode::Ansi16, ColourMode::ConsolePalette,
                            ColourMode::ConsoleRedraw}) {
        Mode = mode;
        Approximate = false;
        FrameSource exact = Source();
        Approximate = true;
        FrameSource approximate = Source();
        EXPECT_EQ(std::memcmp(exact.Colours, approximate.Colours, sizeof exact.Colours), 0);
    }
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

// Over a link a frame is drawn also colour by colour and the shorter of the
// two goes. A picture of few colours in short runs (the title's shaded
// glyphs) then takes a move a run instead of an SGR, also in a fade's step;
// one of more colours than are weighed goes row by row, byte for byte as on
// this machine.
TEST_F(DisplayTest, OverALinkTheShorterOfRowAndColourOrderGoes) {
    struct Case {
        const char* Name;
        ColourMode Mode;
        int Colours; // attributes in turn, in runs of two cells
        bool ColourOrderShorter;
    };
    const Case cases[] = {{"shaded glyphs, 256 colours", ColourMode::Xterm256, 2, true},
                          {"shaded glyphs, 24-bit", ColourMode::Direct24, 3, true},
                          {"128 colours", ColourMode::Direct24, 128, false}};
    const Byte glyphs[] = {0xDB, 0xB2, 0xB1, 0xDC, 0xDF};
    const Byte shades[] = {0x0A, 0x1E, 0x02};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        Mode = test.Mode;
        Dac = DacRegisters;
        for (int row = 4; row <= 18; ++row) {
            for (int column = 4; column <= 76; ++column) {
                int run = (column + row) / 2;
                Byte attribute = test.Colours <= 3 ? shades[run % test.Colours] : Byte(run % 128);
                Put(column, row, glyphs[(column * 3 + row) % 5], attribute);
            }
        }
        // Two terminals, one drawn row by row, the other weighed, each frame
        // after frame from its own picture; they show the same throughout.
        auto rowsPicture = std::make_unique<TerminalPicture>();
        auto weighedPicture = std::make_unique<TerminalPicture>();
        ModelTerminal rowsTerminal;
        ModelTerminal weighedTerminal;
        auto frameOf = [&](bool weigh, std::unique_ptr<TerminalPicture>& picture,
                           ModelTerminal& terminal) {
            std::swap(Picture, picture);
            std::swap(Terminal, terminal);
            WeighColourOrder = weigh;
            std::string bytes = Frame();
            std::swap(Picture, picture);
            std::swap(Terminal, terminal);
            return bytes;
        };
        std::string byRows;
        std::string weighed;
        auto both = [&]() {
            byRows = frameOf(false, rowsPicture, rowsTerminal);
            weighed = frameOf(true, weighedPicture, weighedTerminal);
            for (int index = 0; index < ScreenCells; ++index) {
                int column = index % ScreenColumns + 1;
                int row = index / ScreenColumns + 1;
                const ModelCell& cell = weighedTerminal.At(column, row);
                const ModelCell& expected = rowsTerminal.At(column, row);
                SCOPED_TRACE("cell " + std::to_string(index));
                ASSERT_EQ(cell.Glyph, expected.Glyph);
                ASSERT_EQ(cell.Pen.Foreground, expected.Pen.Foreground);
                ASSERT_EQ(cell.Pen.Background, expected.Pen.Background);
                ASSERT_EQ(cell.Pen.Blink, expected.Pen.Blink);
            }
        };
        for (auto* picture : {&rowsPicture, &weighedPicture}) {
            ClearOutput(*Out);
            DrawClear(**picture, *Out);
        }
        rowsTerminal.Feed(OutputView(*Out));
        weighedTerminal.Feed(OutputView(*Out));
        both();
        for (int step = 0; step < 2; ++step) {
            SCOPED_TRACE(step == 0 ? "the whole picture" : "a fade's step");
            if (test.ColourOrderShorter) {
                EXPECT_LT(weighed.size() * 100, byRows.size() * 85);
            } else {
                EXPECT_EQ(weighed, byRows);
            }
            for (int entry = 0; entry < 64; ++entry) {
                for (int component = 0; component < 3; ++component) {
                    Byte& value = Dac.Bytes[entry * 3 + component];
                    value = value > 8 ? Byte(value - 8) : 0;
                }
            }
            both();
        }
    }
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
