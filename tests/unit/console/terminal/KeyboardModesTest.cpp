// The keyboard's modes: the keypad's mode chosen by TERM, the answers that
// settle the rest, and the end modes that give the terminal back.
#include "console/terminal/KeyboardModes.h"

#include "unit/console/terminal/DecoderHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both helpers reuse one static buffer, so each clears it before appending; otherwise a call would
// also return the bytes of the call before. The result is a copy, so it stays valid once the
// buffer is used again.
std::string StartModes(const KeyboardModes& keyboard) {
    static OutputBuffer out;
    ClearOutput(out);
    AppendKeyboardStartModes(out, keyboard);
    return std::string(OutputView(out));
}

std::string EndModes(const KeyboardModes& keyboard) {
    static OutputBuffer out;
    ClearOutput(out);
    AppendKeyboardEndModes(out, keyboard);
    return std::string(OutputView(out));
}

struct TermCase {
    const char* Term;
    bool ApplicationKeypad;
};

TEST(KeyboardModesTest, TheKeypadModeComesFromTerm) {
    const TermCase cases[] = {
        {"xterm", false},
        {"xterm-256color", false},
        {"rxvt-unicode-256color", false},
        {"xterm-kitty", false},
        {"alacritty", false},
        {"linux", false},
        {nullptr, false},
        {"stupid", false},
        {"tmux-256color", true},
        {"screen", true},
        {"screen.xterm-256color", true},
        {"mlterm", true},
        {"st-256color", true},
        {"st", true},
    };
    for (const TermCase& c : cases) {
        // Names the failing row; the null TERM has no text of its own, so it gets a label.
        SCOPED_TRACE(c.Term == nullptr ? "(none)" : c.Term);
        KeyboardModes keyboard = ChooseKeyboardModes(c.Term);
        EXPECT_EQ(keyboard.ApplicationKeypad, c.ApplicationKeypad);
        std::string start = StartModes(keyboard);
        // Asked before the mode is set, so that the answer tells the mode found.
        std::size_t set = start.find(c.ApplicationKeypad ? "\x1b=" : "\x1b>");
        // Must stop here: npos is the largest size_t, so with no keypad mode found, a question at
        // any position would pass as coming before it.
        ASSERT_NE(set, std::string::npos);
        if (keyboard.AskQuestions) {
            // A missing question fails here too, since npos is less than no position.
            EXPECT_LT(start.find("\x1b[?66$p"), set);
            EXPECT_NE(start.find("\x1b[?u"), std::string::npos);
        }
    }
}

TEST(KeyboardModesTest, TheLinuxConsoleIsAskedNothing) {
    std::string start = StartModes(ChooseKeyboardModes("linux"));
    // Looks for the tail of a mode question, so asking about any mode fails, not only 66.
    EXPECT_EQ(start.find("$p"), std::string::npos);
    EXPECT_EQ(start.find("\x1b[?u"), std::string::npos);
}

TEST(KeyboardModesTest, TheEnhancementFlagsArePushedOnceAndPoppedAtTheEnd) {
    KeyboardModes keyboard = ChooseKeyboardModes("xterm-kitty");
    // Nothing has been pushed before an answer comes, so there is nothing to pop.
    EXPECT_EQ(EndModes(keyboard).find("\x1b[<u"), std::string::npos);
    AnswerEffect first =
        HearKeyboardAnswer(keyboard, DecodedAnswer(AnswerKind::KeyboardFlags, {0}));
    EXPECT_EQ(first.Reply, "\x1b[>1u");
    EXPECT_TRUE(first.EndModesChanged);
    // The terminal now reports the pushed flag, 1. Another push here would need another pop at the
    // end.
    AnswerEffect again =
        HearKeyboardAnswer(keyboard, DecodedAnswer(AnswerKind::KeyboardFlags, {1}));
    EXPECT_EQ(again.Reply, "");
    EXPECT_FALSE(again.EndModesChanged);
    EXPECT_NE(EndModes(keyboard).find("\x1b[<u"), std::string::npos);
}

TEST(KeyboardModesTest, TheKeypadGoesBackAsFound) {
    KeyboardModes keyboard = ChooseKeyboardModes("tmux-256color");
    // With no answer heard yet, the end falls back to the numeric keypad.
    EXPECT_EQ(EndModes(keyboard), "\x1b>");
    // Another mode's report, or device attributes, change nothing.
    EXPECT_FALSE(HearKeyboardAnswer(keyboard, DecodedAnswer(AnswerKind::ModeReport, {1, 1}))
                     .EndModesChanged);
    // Carries the same numbers as the keypad's report below, so only the answer's kind tells them
    // apart.
    EXPECT_FALSE(HearKeyboardAnswer(keyboard, DecodedAnswer(AnswerKind::DeviceAttributes, {66, 1}))
                     .EndModesChanged);
    // Mode 66 reported as set (1): the keypad was found in application mode, so the end bytes turn
    // from > to =.
    EXPECT_TRUE(HearKeyboardAnswer(keyboard, DecodedAnswer(AnswerKind::ModeReport, {66, 1}))
                    .EndModesChanged);
    EXPECT_EQ(EndModes(keyboard), "\x1b=");
    // Mode unknown to the terminal (0) or permanently reset (4): numeric.
    EXPECT_TRUE(HearKeyboardAnswer(keyboard, DecodedAnswer(AnswerKind::ModeReport, {66, 0}))
                    .EndModesChanged);
    // The later report replaces the earlier one: 0 after 1 turns the end back to numeric.
    EXPECT_EQ(EndModes(keyboard), "\x1b>");
}

} // namespace
