// The terminal's own palette: asked for once, tried with a few sets, used for
// the fades only where the set held, set in the shortest form the trial
// found to hold for the cells the screen shows, and given back exactly as
// the terminal reported it.
#include "console/terminal/TerminalPalette.h"

#include "console/MachineState.h"
#include "unit/console/terminal/DecoderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Text(const OutputBuffer& out) {
    return std::string(OutputView(out));
}

DecodedKey EntryAnswer(int entry, int red, int green, int blue) {
    return DecodedAnswer(AnswerKind::PaletteColour, {entry, red, green, blue});
}

// xterm's default palette as it reports it.
const int XtermPalette[16][3] = {
    {0x0000, 0x0000, 0x0000}, {0xcdcd, 0x0000, 0x0000}, {0x0000, 0xcdcd, 0x0000},
    {0xcdcd, 0xcdcd, 0x0000}, {0x0000, 0x0000, 0xeeee}, {0xcdcd, 0x0000, 0xcdcd},
    {0x0000, 0xcdcd, 0xcdcd}, {0xe5e5, 0xe5e5, 0xe5e5}, {0x7f7f, 0x7f7f, 0x7f7f},
    {0xffff, 0x0000, 0x0000}, {0x0000, 0xffff, 0x0000}, {0xffff, 0xffff, 0x0000},
    {0x5c5c, 0x5c5c, 0xffff}, {0xffff, 0x0000, 0xffff}, {0x0000, 0xffff, 0xffff},
    {0xffff, 0xffff, 0xffff}};

class TerminalPaletteTest : public ::testing::Test {
  protected:
    TerminalPalette Palette;
    std::unique_ptr<OutputBuffer> Out = std::make_unique<OutputBuffer>();

    void Ask() {
        ClearOutput(*Out);
        AppendPaletteQuestions(*Out, Palette);
    }

    void ReportAll(int upTo = 16) {
        for (int entry = 0; entry < upTo; ++entry) {
            HearPaletteAnswer(Palette, EntryAnswer(entry, XtermPalette[entry][0],
                                                   XtermPalette[entry][1], XtermPalette[entry][2]));
        }
    }

    std::string Trial() {
        ClearOutput(*Out);
        AppendPaletteTrial(*Out, Palette);
        return Text(*Out);
    }

    std::string GiveBack() {
        ClearOutput(*Out);
        AppendPaletteGiveBack(*Out, Palette);
        return Text(*Out);
    }

    // The trial entry's answer: the colour it was set to, a shade off, or
    // the one it had.
    void AnswerTrial(int entry, bool held) {
        int red = XtermPalette[entry][0] >> 8;
        HearPaletteAnswer(Palette, EntryAnswer(entry, (held ? red ^ 4 : red) * 257,
                                               XtermPalette[entry][1], XtermPalette[entry][2]));
    }

    // A fade's first frame for a screen of the VGA's colours 1 to 7 on black.
    std::string FadeSet() {
        LoadDefaultPalette();
        Byte screen[ScreenBytes];
        for (int cell = 0; cell < ScreenCells; ++cell) {
            screen[cell * 2] = 'x';
            screen[cell * 2 + 1] = Byte(1 + cell % 7);
        }
        PaletteShown shown;
        ClearOutput(*Out);
        AppendPaletteChanges(*Out, shown, screen, -1, DacRegisters, Palette);
        return Text(*Out);
    }
};

// Entries 0 to 7 of a fade's frame in each form: the VGA's black, red,
// green, brown, blue, magenta, cyan and grey.
const char* const VgaColours[8] = {"000000", "aa0000", "00aa00", "aa5500",
                                   "0000aa", "aa00aa", "00aaaa", "aaaaaa"};

std::string EachInASet(bool shortForm) {
    std::string sets;
    for (int entry = 0; entry < 8; ++entry) {
        std::string c = VgaColours[entry];
        sets +=
            "\x1b]4;" + std::to_string(entry) + ";" +
            (shortForm ? "#" + c
                       : "rgb:" + c.substr(0, 2) + "/" + c.substr(2, 2) + "/" + c.substr(4, 2)) +
            "\a";
    }
    return sets;
}

TEST_F(TerminalPaletteTest, EachEntryIsAskedForOnceWithBel) {
    Ask();
    std::string questions = Text(*Out);
    EXPECT_EQ(questions.substr(0, 16), "\x1b]4;0;?\a\x1b]4;1;?\a");
    EXPECT_NE(questions.find("\x1b]4;15;?\a"), std::string::npos);
    EXPECT_EQ(questions.size(), 10u * 8 + 6u * 9);
    Ask(); // the terminal taken again after a stop
    EXPECT_EQ(Text(*Out), "");
}

// What the trial's answer says of the set, and what the run then does.
TEST_F(TerminalPaletteTest, TheFadesUseThePaletteOnlyWhereTheTrialSetHeld) {
    struct Case {
        const char* What;
        int Reported;       // entries that answered
        int TrialAnswer[3]; // the trial entry's colour asked for again
        bool Held;
    };
    const Case cases[] = {
        {"the set held (xterm, kitty, st ...)", 16, {0xfbfb, 0xffff, 0xffff}, true},
        {"held, kept in 16 bits and rounded", 16, {0xfa80, 0xff00, 0xffff}, true},
        {"the set ignored, the old colour answered (konsole)", 16, {0xffff, 0xffff, 0xffff}, false},
        {"an answer of neither colour", 16, {0x0000, 0x0000, 0x0000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Palette = {};
        Ask();
        ReportAll(c.Reported);
        ASSERT_TRUE(PaletteTrialDue(Palette));
        // Bright white in the long form, yellow in the short one, 7 to 13 in
        // one set; each asked for again, bright white first.
        EXPECT_EQ(Trial(), "\x1b]4;15;rgb:fb/ff/ff\a\x1b]4;14;#04ffff\a"
                           "\x1b]4;7;#e1e5e5;8;#7b7f7f;9;#fb0000;10;#04ff00;11;#fbff00;"
                           "12;#585cff;13;#fb00ff\a"
                           "\x1b]4;15;?\a\x1b]4;14;?\a\x1b]4;13;?\a\x1b]4;12;?\a\x1b]4;11;?\a"
                           "\x1b]4;10;?\a\x1b]4;9;?\a\x1b]4;8;?\a\x1b]4;7;?\a");
        EXPECT_FALSE(PaletteTrialDue(Palette));
        EXPECT_FALSE(PaletteFadesHold(Palette));
        // Another entry's answer is no answer to the trial.
        HearPaletteAnswer(Palette, EntryAnswer(3, 0xfbfb, 0xffff, 0xffff));
        EXPECT_FALSE(PaletteFadesHold(Palette));
        HearPaletteAnswer(Palette,
                          EntryAnswer(15, c.TrialAnswer[0], c.TrialAnswer[1], c.TrialAnswer[2]));
        EXPECT_EQ(PaletteFadesHold(Palette), c.Held);
        // Tried or not, the trial changed an entry: all go back.
        EXPECT_NE(GiveBack(), "");
    }
}

// What the answers for the other trial entries say, and the sets a fade's
// frame then is made of: several entries a set where all seven set together
// held, one a set in the short form where yellow's held, else in the long.
TEST_F(TerminalPaletteTest, AFadesSetsAreInTheShortestFormTheTrialFoundToHold) {
    struct Case {
        const char* What;
        std::vector<int> Held; // trial entries besides bright white that answer the set
        bool Answered;         // their answers have come
        std::string Sets;
    };
    const Case cases[] = {
        {"every set held (xterm, urxvt, kitty ...)",
         {14, 13, 12, 11, 10, 9, 8, 7},
         true,
         "\x1b]4;0;#000000;1;#aa0000;2;#00aa00;3;#aa5500;4;#0000aa;5;#aa00aa;6;#00aaaa\a"
         "\x1b]4;7;#aaaaaa\a"},
        {"the first entry of a set held (st)", {14, 7}, true, EachInASet(true)},
        {"no entry of a set held", {14}, true, EachInASet(true)},
        {"all but one of a set held", {14, 13, 12, 11, 10, 9, 8}, true, EachInASet(true)},
        {"the short form ignored", {}, true, EachInASet(false)},
        {"the other answers still to come", {}, false, EachInASet(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Palette = {};
        Ask();
        ReportAll();
        Trial();
        AnswerTrial(15, true);
        for (int entry = 14; entry >= 7 && c.Answered; --entry) {
            AnswerTrial(entry, std::find(c.Held.begin(), c.Held.end(), entry) != c.Held.end());
        }
        ASSERT_TRUE(PaletteFadesHold(Palette));
        EXPECT_EQ(FadeSet(), c.Sets);
        if (!c.Answered) {
            continue;
        }
        // Answers after the trial's own say nothing more.
        for (int entry = 7; entry < 16; ++entry) {
            AnswerTrial(entry, c.Held.empty());
        }
        EXPECT_EQ(FadeSet(), c.Sets);
    }
}

// A terminal that answers for some entries only, or not at all (tmux,
// screen, mosh, a silent one), is never set: nothing to give back.
TEST_F(TerminalPaletteTest, ATerminalThatDoesNotReportEveryEntryIsNeverSet) {
    for (int reported : {0, 1, 15}) {
        SCOPED_TRACE(reported);
        Palette = {};
        Ask();
        ReportAll(reported);
        EXPECT_FALSE(PaletteTrialDue(Palette));
        EXPECT_FALSE(PaletteFadesHold(Palette));
        EXPECT_EQ(GiveBack(), "");
    }
    // Answers that were never asked for say nothing either.
    Palette = {};
    ReportAll();
    EXPECT_FALSE(PaletteTrialDue(Palette));
}

// Each entry back as reported: two digits where they say it all, the four
// reported where they do not (VTE keeps its own 16 bits); answers after the
// trial do not change what goes back.
TEST_F(TerminalPaletteTest, EachEntryGoesBackAsReported) {
    Ask();
    ReportAll();
    HearPaletteAnswer(Palette, EntryAnswer(2, 0x4e4d, 0x9a9a, 0x0605));
    Trial();
    HearPaletteAnswer(Palette, EntryAnswer(15, 0xfbfb, 0xffff, 0xffff));
    HearPaletteAnswer(Palette, EntryAnswer(1, 0x1111, 0x1111, 0x1111));
    std::string back = GiveBack();
    EXPECT_EQ(back.substr(0, 63), "\x1b]4;0;rgb:00/00/00\a\x1b]4;1;rgb:cd/00/00\a"
                                  "\x1b]4;2;rgb:4e4d/9a9a/0605\a");
    EXPECT_NE(back.find("\x1b]4;12;rgb:5c/5c/ff\a"), std::string::npos);
    EXPECT_NE(back.find("\x1b]4;15;rgb:ff/ff/ff\a"), std::string::npos);
    EXPECT_EQ(std::count(back.begin(), back.end(), '\a'), 16);
    // The same where the fades went as #rrggbb, several a set: urxvt takes
    // #cd0000 as cd00 and would answer so after the run.
    for (int entry = 14; entry >= 7; --entry) {
        AnswerTrial(entry, true);
    }
    EXPECT_EQ(GiveBack(), back);
}

// A fade frame on such a terminal: the entries that changed, of those the
// screen shows.
class PaletteChangesTest : public ::testing::Test {
  protected:
    Byte Screen[ScreenBytes];
    PaletteShown Shown;
    // What the trial found: nothing held beyond the long form, one entry a set.
    TerminalPalette Terminal;
    std::unique_ptr<OutputBuffer> Out = std::make_unique<OutputBuffer>();
    int Cursor = -1;

    void SetUp() override {
        LoadDefaultPalette();
        for (int i = 0; i < ScreenCells; ++i) {
            Screen[i * 2] = ' ';
            Screen[i * 2 + 1] = 0x07;
        }
    }

    void Put(int cell, Byte code, Byte attribute) {
        Screen[cell * 2] = code;
        Screen[cell * 2 + 1] = attribute;
    }

    std::string Changes() {
        ClearOutput(*Out);
        AppendPaletteChanges(*Out, Shown, Screen, Cursor, DacRegisters, Terminal);
        return Text(*Out);
    }
};

TEST_F(PaletteChangesTest, TheEntriesOnScreenAreSetAndThenOnlyThoseThatChange) {
    Put(0, 'x', 0x1E); // yellow on blue
    // Blank: grey foreground unseen; black background everywhere else.
    EXPECT_EQ(Changes(), "\x1b]4;0;rgb:00/00/00\a\x1b]4;4;rgb:00/00/aa\a\x1b]4;11;rgb:ff/ff/55\a");
    EXPECT_EQ(Changes(), "");
    DacRegisters.Bytes[1 * 3 + 2] = 20; // blue (DAC 1) darker
    DacRegisters.Bytes[5 * 3] = 10;     // magenta, which no cell shows
    EXPECT_EQ(Changes(), "\x1b]4;4;rgb:00/00/51\a");
    // A cell in magenta: its entry before the cell is drawn.
    Put(1, 'm', 0x05);
    EXPECT_EQ(Changes(), "\x1b]4;5;rgb:28/00/aa\a");
}

TEST_F(PaletteChangesTest, TheCursorsCellShowsItsForeground) {
    Put(10, ' ', 0x02); // a blank green cell
    EXPECT_EQ(EntriesOnScreen(Screen, -1), 1u << 0);
    EXPECT_EQ(EntriesOnScreen(Screen, 10), 1u << 0 | 1u << 2);
    // Code 0 and 255 show as blanks too; a glyph does not.
    Put(11, 0, 0x0C);
    Put(12, 255, 0x0C);
    EXPECT_EQ(EntriesOnScreen(Screen, -1), 1u << 0);
    Put(13, 0xDB, 0x0C); // a full block in light red
    EXPECT_EQ(EntriesOnScreen(Screen, -1), 1u << 0 | 1u << 9);
}

} // namespace
