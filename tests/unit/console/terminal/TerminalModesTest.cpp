// The modes set for the run, and how they and the cursor style are given
// back: as the terminal reported them at the start, or reset and (the DEC
// private ones) restored from the terminal's own record where it reported
// nothing.
#include "console/terminal/TerminalModes.h"

#include "unit/console/terminal/DecoderHarness.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

std::string EndModes(const FoundModes& found, ColourMode mode = ColourMode::Direct24) {
    static OutputBuffer out;
    ClearOutput(out);
    AppendEndModes(out, mode, found);
    return std::string(OutputView(out));
}

// The private modes saved one by one, every mode asked about (the insert
// mode without the "?" of the private ones), then the modes for the run and
// a known drawing state: replace, autowrap, no side margins, the whole
// screen to scroll, ASCII in G0 shifted in.
TEST(TerminalModesTest, QuestionsAndSavesComeBeforeTheModesAreSet) {
    const std::string run = "\x1b[?1036h\x1b[?2004h\x1b[?7h\x1b[?69l\x1b[4l\x1b[r\x1b(B\x0f";
    const struct {
        bool Ask;
        std::string Start;
    } cases[] = {
        {true, "\x1b[?1036s\x1b[?1036$p\x1b[?2004s\x1b[?2004$p\x1b[?25s\x1b[?25$p"
               "\x1b[?7s\x1b[?7$p\x1b[?69s\x1b[?69$p\x1b[4$p\x1bP$q q\x1b\\" +
                   run},
        // The Linux console, which would print the questions' last bytes.
        {false, "\x1b[?1036s\x1b[?2004s\x1b[?25s\x1b[?7s\x1b[?69s" + run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ask ? "asking" : "not asking");
        OutputBuffer out;
        AppendStartModes(out, c.Ask);
        EXPECT_EQ(OutputView(out), c.Start);
    }
    // A code page 437 terminal would show SI as a glyph.
    OutputBuffer out;
    AppendStartModes(out, false, false);
    EXPECT_EQ(std::string(OutputView(out)).find_first_of("\x0e\x0f("), std::string::npos);
}

struct EndCase {
    const char* What;
    std::initializer_list<DecodedKey> Answers;
    const char* End;
};

TEST(TerminalModesTest, EachModeGoesBackAsReported) {
    const EndCase cases[] = {
        {"nothing reported",
         {},
         "\x1b[0m\x1b[?1036l\x1b[?1036r\x1b[?2004l\x1b[?2004r\x1b[?7h\x1b[?7r\x1b[?69l\x1b[?69r"
         "\x1b[4l\x1b[0 q\x1b[?25h\x1b[?25r"},
        {"all reported, the opposite of the defaults",
         {DecodedAnswer(AnswerKind::ModeReport, {1036, 1}),
          DecodedAnswer(AnswerKind::ModeReport, {2004, 1}),
          DecodedAnswer(AnswerKind::ModeReport, {25, 2}),
          DecodedAnswer(AnswerKind::ModeReport, {7, 2}),
          DecodedAnswer(AnswerKind::ModeReport, {69, 1}),
          DecodedAnswer(AnswerKind::AnsiModeReport, {4, 1}),
          DecodedAnswer(AnswerKind::CursorStyle, {6})},
         "\x1b[0m\x1b[?1036h\x1b[?2004h\x1b[?7l\x1b[?69h\x1b[4h\x1b[6 q\x1b[?25l"},
        {"set and reset for good (3, 4), and the defaults",
         {DecodedAnswer(AnswerKind::ModeReport, {1036, 4}),
          DecodedAnswer(AnswerKind::ModeReport, {2004, 2}),
          DecodedAnswer(AnswerKind::ModeReport, {25, 3}),
          DecodedAnswer(AnswerKind::ModeReport, {7, 1}),
          DecodedAnswer(AnswerKind::ModeReport, {69, 4}),
          DecodedAnswer(AnswerKind::AnsiModeReport, {4, 2}),
          DecodedAnswer(AnswerKind::CursorStyle, {0})},
         "\x1b[0m\x1b[?1036l\x1b[?2004l\x1b[?7h\x1b[?69l\x1b[4l\x1b[0 q\x1b[?25h"},
        // Private mode 4 (smooth scroll) and ANSI mode 7 are other modes
        // than insert and autowrap.
        {"unknown to the terminal (0), and reports of other modes",
         {DecodedAnswer(AnswerKind::ModeReport, {1036, 0}),
          DecodedAnswer(AnswerKind::ModeReport, {66, 1}),
          DecodedAnswer(AnswerKind::ModeReport, {1, 1}),
          DecodedAnswer(AnswerKind::ModeReport, {4, 1}),
          DecodedAnswer(AnswerKind::AnsiModeReport, {7, 2}),
          DecodedAnswer(AnswerKind::AnsiModeReport, {2004, 1}),
          DecodedAnswer(AnswerKind::DeviceAttributes, {25, 2})},
         "\x1b[0m\x1b[?1036l\x1b[?1036r\x1b[?2004l\x1b[?2004r\x1b[?7h\x1b[?7r\x1b[?69l\x1b[?69r"
         "\x1b[4l\x1b[0 q\x1b[?25h\x1b[?25r"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.What);
        FoundModes found;
        for (const DecodedKey& answer : c.Answers) {
            HearModeAnswer(found, answer);
        }
        EXPECT_EQ(EndModes(found), c.End);
    }
}

TEST(TerminalModesTest, AnAnswerChangesTheEndModesOnlyWhenItSaysSomethingNew) {
    FoundModes found;
    EXPECT_TRUE(HearModeAnswer(found, DecodedAnswer(AnswerKind::ModeReport, {2004, 1})));
    EXPECT_FALSE(HearModeAnswer(found, DecodedAnswer(AnswerKind::ModeReport, {2004, 1})));
    EXPECT_TRUE(HearModeAnswer(found, DecodedAnswer(AnswerKind::ModeReport, {2004, 2})));
    EXPECT_TRUE(HearModeAnswer(found, DecodedAnswer(AnswerKind::AnsiModeReport, {4, 1})));
    EXPECT_FALSE(HearModeAnswer(found, DecodedAnswer(AnswerKind::AnsiModeReport, {4, 1})));
    EXPECT_FALSE(HearModeAnswer(found, DecodedAnswer(AnswerKind::ModeReport, {4, 2})));
    EXPECT_TRUE(HearModeAnswer(found, DecodedAnswer(AnswerKind::CursorStyle, {1})));
    EXPECT_FALSE(HearModeAnswer(found, DecodedAnswer(AnswerKind::CursorStyle, {1})));
    EXPECT_FALSE(HearModeAnswer(found, DecodedAnswer(AnswerKind::ModeReport, {2004})));
    EXPECT_FALSE(HearModeAnswer(found, DecodedAnswer(AnswerKind::Status, {0})));
}

} // namespace
