// Whether the terminal keeps 24-bit colour: asked only where COLORTERM says
// nothing and the mode could be better, once; and the answers the real
// terminals sent to the question (test-terminals.py --probe-colours),
// decoded as the program decodes them, each giving the colour mode the
// terminal's rendering called for.
#include "console/terminal/DirectColourQuestion.h"

#include "unit/console/terminal/DecoderHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct WantedCase {
    ColourMode Mode;
    const char* ColourTerm;
    bool Asked;
};

TEST(DirectColourQuestionTest, AskedOnlyWhereColortermIsSilentAndTheModeCouldBeBetter) {
    const WantedCase cases[] = {
        {ColourMode::Xterm256, nullptr, true},
        {ColourMode::Ansi16, nullptr, true},
        {ColourMode::Xterm256, "", true},
        // COLORTERM keeps its meaning, whatever it says.
        {ColourMode::Xterm256, "rxvt-xpm", false},
        {ColourMode::Ansi16, "truecolor", false},
        // 24-bit already (COLORTERM or xterm's XTERM_VERSION), the Linux
        // console's own palette.
        {ColourMode::Direct24, nullptr, false},
        {ColourMode::ConsolePalette, nullptr, false},
        {ColourMode::ConsoleRedraw, nullptr, false},
    };
    for (const WantedCase& c : cases) {
        DirectColourQuestion question = StartDirectColourQuestion(c.Mode, c.ColourTerm);
        auto out = std::make_unique<OutputBuffer>();
        AppendDirectColourQuestion(*out, question);
        std::string sent(OutputView(*out));
        EXPECT_EQ(sent, c.Asked ? std::string(DirectColourQuestionBytes) : "")
            << "mode " << int(c.Mode) << ", COLORTERM " << (c.ColourTerm ? c.ColourTerm : "unset");
        // Once: a terminal taken again is not asked again.
        ClearOutput(*out);
        AppendDirectColourQuestion(*out, question);
        EXPECT_EQ(out->Length, 0);
    }
}

// The answers as decoded from the bytes, in order.
std::vector<DecodedKey> Decode(std::string_view bytes) {
    KeyDecoder decoder;
    ResetKeyDecoder(decoder);
    std::vector<DecodedKey> keys;
    DecodedKey key;
    for (char c : bytes) {
        if (DecodeByte(decoder, Byte(c), StartTime, key)) {
            keys.push_back(key);
        }
    }
    while (DecodeIdle(decoder, StartTime + 1000 * Ms, key)) {
        keys.push_back(key);
    }
    return keys;
}

struct TerminalCase {
    const char* Terminal;
    // What it sent back after the question, up to its answer to the device
    // attributes question that followed (left out here).
    const char* Answer;
    // Whether it drew 24-bit colours as given: 800 cells in colours of
    // their own, each exact in a screenshot, none changed by the later ones.
    bool Draws24Bit;
};

// Measured in the terminals of make test-terminals.
const TerminalCase Terminals[] = {
    {"xterm 379", "\x1bP1$r0;38:2::1:2:3m\x1b\\", true},
    {"xterm 379, directColor false", "\x1bP1$r0;38:5:16m\x1b\\", false},
    {"xterm 379, colorMode false", "\x1bP1$r0;1;2;3m\x1b\\", false},
    {"kitty 0.26.5", "\x1bP1$r38:2:1:2:3m\x1b\\", true},
    // 240 24-bit colours at once; past them earlier cells change colour.
    {"mlterm 3.9.0", "\x1bP1$r0;38;5;16m\x1b\\", false},
    // Reports no colour at all, whichever was set.
    {"xterm.js 6.0.0", "\x1bP1$r0m\x1b\\", true},
    {"VTE 0.70.6 (sakura)", "\x1bP0$r\x1b\\", true},
    {"alacritty 0.11.0", "", true},
    {"konsole 22.12.3", "", true},
    {"st 0.9", "", true},
    {"tmux 3.3a in xterm", "", true},
    // Few colours at once, and earlier cells change colour too.
    {"urxvt 9.30", "", false},
    {"GNU screen 4.9.0 in xterm", "", false},
};

TEST(DirectColourQuestionTest, TheRealTerminalsAnswersSayYesExactlyWhereTheyReport24BitColour) {
    int yeses = 0;
    for (const TerminalCase& c : Terminals) {
        DirectColourQuestion question = StartDirectColourQuestion(ColourMode::Xterm256, nullptr);
        auto out = std::make_unique<OutputBuffer>();
        AppendDirectColourQuestion(*out, question);
        bool reported = false;
        bool said = false;
        for (const DecodedKey& key : Decode(c.Answer)) {
            EXPECT_EQ(key.What, DecodedKey::Answer) << c.Terminal << ": an answer taken for a key";
            reported = reported || key.Answered == AnswerKind::ForegroundColour;
            said = HearDirectColourAnswer(question, key) || said;
        }
        // No yes where the terminal does not draw 24-bit; where it reports a
        // colour at all, the report tells how it draws. The others keep to
        // COLORTERM.
        EXPECT_TRUE(!said || c.Draws24Bit) << c.Terminal << ": a false yes";
        if (reported) {
            EXPECT_EQ(said, c.Draws24Bit) << c.Terminal;
        }
        EXPECT_EQ(question.At == DirectColourQuestion::Direct, said) << c.Terminal;
        yeses += said ? 1 : 0;
    }
    EXPECT_EQ(yeses, 2) << "xterm and kitty";
}

TEST(DirectColourQuestionTest, OnlyTheColourAskedForReadBackExactlyIsAYes) {
    struct AnswerCase {
        DecodedKey Answer;
        DirectColourQuestion::Stage After;
    };
    const AnswerCase cases[] = {
        {DecodedAnswer(AnswerKind::ForegroundColour, {2, 1, 2, 3}), DirectColourQuestion::Direct},
        // Rounded on the way (kept in fewer bits): not kept as given.
        {DecodedAnswer(AnswerKind::ForegroundColour, {2, 0, 0, 0}), DirectColourQuestion::Other},
        {DecodedAnswer(AnswerKind::ForegroundColour, {2, 3, 2, 1}), DirectColourQuestion::Other},
        {DecodedAnswer(AnswerKind::ForegroundColour, {5, 16}), DirectColourQuestion::Other},
        // Other answers leave it waiting.
        {DecodedAnswer(AnswerKind::CursorStyle, {2}), DirectColourQuestion::Asked},
        {DecodedAnswer(AnswerKind::PaletteColour, {2, 1, 2, 3}), DirectColourQuestion::Asked},
    };
    for (const AnswerCase& c : cases) {
        DirectColourQuestion question{DirectColourQuestion::Asked};
        bool yes = HearDirectColourAnswer(question, c.Answer);
        EXPECT_EQ(question.At, c.After) << "answer kind " << int(c.Answer.Answered);
        EXPECT_EQ(yes, c.After == DirectColourQuestion::Direct);
    }
}

TEST(DirectColourQuestionTest, AYesCountsOnlyOnceAndOnlyWhenAsked) {
    DecodedKey yes = DecodedAnswer(AnswerKind::ForegroundColour, {2, 1, 2, 3});
    DirectColourQuestion unasked = StartDirectColourQuestion(ColourMode::Xterm256, nullptr);
    EXPECT_FALSE(HearDirectColourAnswer(unasked, yes));
    DirectColourQuestion notWanted = StartDirectColourQuestion(ColourMode::Xterm256, "truecolor");
    EXPECT_FALSE(HearDirectColourAnswer(notWanted, yes));

    DirectColourQuestion question{DirectColourQuestion::Asked};
    EXPECT_TRUE(HearDirectColourAnswer(question, yes));
    EXPECT_FALSE(HearDirectColourAnswer(question, yes));
    // A later "no" (an answer to someone else's question) takes nothing back.
    EXPECT_FALSE(
        HearDirectColourAnswer(question, DecodedAnswer(AnswerKind::ForegroundColour, {5, 16})));
    EXPECT_EQ(question.At, DirectColourQuestion::Direct);
}

} // namespace
