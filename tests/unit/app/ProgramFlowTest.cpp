/*
 * Runs the whole program on the scripted machine, from the title key through the form to the
 * closing picture, and checks what is left on the screen, in Form.Answers and on the scripted
 * disk. A test queues its keys first and then calls Run: a script that completes the form gives an
 * exit status, while one that stops short leaves by ScriptExhausted with the screen as it stood at
 * that wait. Places is the expected layout, which FieldOrderTest walks with keys typed one by one
 * and typed ahead.
 */
#include "app/ProgramFlow.h"
#include "input/LineEditor.h"
#include "screens/Pictures.h"
#include "unit/MachineFixture.h"

#include <cstring>
#include <string>

namespace {

using namespace std::string_literals;

constexpr Byte ScanF1 = 59; // ';' if it were taken for a character

// Where each field's first cell stands and its limit, in the order the form
// asks for them.
struct FieldPlace {
    FieldName Name;
    int Column;
    int Row;
    // A full field holds MaxLen - 1 typed characters, but a zero byte and a blank follow them, so
    // MaxLen + 1 cells are checked.
    int MaxLen;
};

const FieldPlace Places[FieldCount] = {
    {Handle, 12, 3, 26},         {IrcNickname, 14, 4, 24},     {EmailAddress, 16, 5, 38},
    {PastAffils, 17, 6, 37},     {CurrentAffils, 19, 7, 35},   {MegsPerDay, 35, 8, 5},
    {ShellSize, 27, 9, 4},       {ArtAscii, 24, 11, 4},        {ArtAnsi, 36, 11, 4},
    {ArtVga, 47, 11, 4},         {ArtDemo, 58, 11, 4},         {CourierBbs, 21, 12, 4},
    {CourierBbsInet, 37, 12, 4}, {CourierInetInet, 54, 12, 4}, {CodePpl, 21, 13, 4},
    {CodeVbasic, 34, 13, 4},     {CodeC, 42, 13, 4},           {CodeCpp, 52, 13, 4},
    {CodeTp, 61, 13, 4},         {CodeAsm, 71, 13, 4},         {Reference1, 38, 14, 36},
    {Reference2, 38, 15, 36},    {Reference3, 38, 16, 36},     {Reason1, 5, 18, 72},
    {Reason2, 5, 19, 72},        {Reason3, 5, 20, 72},         {Reason4, 5, 21, 72},
};

// A different answer for every field, one character short of its limit,
// which is as much as typing at the end takes.
std::string AnswerFor(const FieldPlace& field) {
    std::string answer;
    for (int i = 0; i < field.MaxLen - 1; ++i) {
        // The first letter shifts with the field, so an answer stored under its neighbour's name
        // shows up.
        answer += static_cast<char>('A' + (field.Name + i) % 26);
    }
    return answer;
}

std::string Answer(FieldName name) {
    return std::string(TextView(Form.Answers[name]));
}

class ProgramFlowTest : public MachineTest {
  protected:
    static int Run() { return RunOnMachine(RunApplication); }

    static void ScriptEnters(int count) {
        for (int i = 0; i < count; ++i) {
            ScriptKey(13);
        }
    }

    static int BeepsHeard() {
        int beeps = 0;
        for (const SoundRecord& sound : SoundLog()) {
            beeps += sound.What == SoundRecord::ToneOn ? 1 : 0;
        }
        return beeps;
    }
};

// Every field gets its answer and one key more, which its limit drops with a
// beep; the last field's Enter is held back so that the form is still on the
// screen when the keys run out.
class FieldOrderTest : public ProgramFlowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FieldOrderTest, FieldsAreEditedInTableOrderAtTheirPlacesAndLimits) {
    std::string keys = "x";
    for (const FieldPlace& field : Places) {
        keys += AnswerFor(field) + "!";
        if (field.Name != Reason4) {
            keys += "\r";
        }
    }
    bool typedAhead = GetParam();
    if (typedAhead) {
        // Keys typed ahead have to be waiting before StartConsole, so the start made by SetUp is
        // undone and repeated.
        ResetScriptedMachine();
        TypeAheadKeys(keys);
        StartConsole();
    } else {
        ScriptKeys(keys);
    }

    EXPECT_THROW(Run(), ScriptExhausted);

    for (const FieldPlace& field : Places) {
        SCOPED_TRACE(field.Name);
        std::string answer = AnswerFor(field);
        // Reason4 got no Enter, so its text is checked on the screen alone.
        if (field.Name != Reason4) {
            EXPECT_EQ(Answer(field.Name), answer);
        }
        // For Handle this reads columns 12 to 38: 25 letters, a zero byte and a blank. The s
        // suffix keeps the zero, at which a plain literal would end.
        EXPECT_EQ(RowText(field.Row, field.Column, field.MaxLen + 1), answer + "\0 "s);
        for (int column = field.Column; column <= field.Column + field.MaxLen; ++column) {
            EXPECT_EQ(AttributeAt(column, field.Row), 0x02) << column;
        }
    }
    EXPECT_EQ(BeepsHeard(), FieldCount);
    // Reason4 starts in column 5 and took 71 letters, so the cursor rests in column 76; the
    // dropped key did not move it.
    EXPECT_EQ(CursorColumn(), 5 + 71);
    EXPECT_EQ(CursorRow(), 21);
    EXPECT_EQ(CursorShape(), CursorNormal);
}

INSTANTIATE_TEST_SUITE_P(Typing, FieldOrderTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "TypedAhead" : "TypedOneByOne";
                         });

TEST_F(ProgramFlowTest, FullHandleBlanksTheCellOfItsClosingBracket) {
    // Of the 30 letters 25 fit, in columns 12 to 36; column 37 gets the zero byte and column 38
    // the blank.
    ScriptKeys("x" + std::string(30, 'h'));
    EXPECT_THROW(Run(), ScriptExhausted);
    EXPECT_EQ(RowText(3, 12, 27), std::string(25, 'h') + "\0 "s);
}

TEST_F(ProgramFlowTest, NoInArtAsciiBlanksColumnsTwentySixAndTwentySeven) {
    ScriptKeys("x");
    // The enumerator doubles as the number of fields asked before it, here the seven from Handle
    // to ShellSize.
    ScriptEnters(ArtAscii);
    ScriptKeys("No\r");
    EXPECT_THROW(Run(), ScriptExhausted);
    EXPECT_EQ(Answer(ArtAscii), "No");
    EXPECT_EQ(RowText(11, 24, 4), "No\0 "s);
}

TEST_F(ProgramFlowTest, TitleWaitsWithTheCursorHidden) {
    EXPECT_THROW(Run(), ScriptExhausted);
    EXPECT_EQ(CursorShape(), CursorHidden);
}

TEST_F(ProgramFlowTest, EmptyRunEndsOnTheClosingPictureWithStatusZero) {
    ScriptKeys("x");
    ScriptEnters(FieldCount);
    EXPECT_EQ(Run(), 0);
    for (const Text& answer : Form.Answers) {
        EXPECT_EQ(answer.Length, 0);
    }
    EXPECT_EQ(std::memcmp(TextScreen, ClosingScreen.Bytes, ScreenBytes), 0);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 23);
    EXPECT_EQ(CurrentAttribute(), 0x07);
    EXPECT_TRUE(ScriptedFiles().empty());
}

TEST_F(ProgramFlowTest, ExtendedKeyOnTheTitleIsTakenWhole) {
    ScriptExtendedKey(ScanF1);
    ScriptKeys("ab\r");
    // The Enter after ab already closed Handle. Had the title taken just the zero of the F1 pair,
    // the answer would begin with ';'.
    ScriptEnters(FieldCount - 1);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Answer(Handle), "ab");
}

TEST_F(ProgramFlowTest, EscEmptiesTheFieldAndMovesOn) {
    ScriptKeys("x");
    ScriptKeys("abc\x1b"
               "nick\r");
    // Esc closed Handle and Enter closed the nickname, so two fewer remain.
    ScriptEnters(FieldCount - 2);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Answer(Handle), "");
    EXPECT_EQ(Answer(IrcNickname), "nick");
    // Without a handle there is no application to write.
    EXPECT_EQ(ScriptedFiles().count("korvid.app"), 0u);
}

TEST_F(ProgramFlowTest, BreakOnTheTitleEndsBeforeAnyField) {
    // Both flags true is a state no EditField leaves behind.
    FieldAccepted = true;
    FieldEscaped = true;
    ScriptBreak();
    ScriptKeys("never\r");
    EXPECT_EQ(Run(), 255);
    // Both flags still being true shows that no field was edited.
    EXPECT_TRUE(FieldAccepted && FieldEscaped);
    EXPECT_EQ(CursorShape(), CursorHidden);
    EXPECT_EQ(RowText(1, 1, 2), "^C");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 2);
}

} // namespace
