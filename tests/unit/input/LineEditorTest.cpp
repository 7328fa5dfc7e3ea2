/*
 * Checks EditField and StripNuls through scripted keys, the returned text, the screen and the
 * sound log. While the user types, a NUL placeholder stands in the cell after the last letter; it
 * takes up one of the cells allowed and is missing from the returned text. The EditCases table
 * covers edits that end with Enter or Esc. RedrawTest lets the script run dry instead, so that
 * ScriptExhausted leaves the screen as it was when the editor asked for the next key. Keys have to
 * be scripted before EditField is called.
 */
#include "input/LineEditor.h"
#include "unit/MachineFixture.h"

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// Keys written as text: plain characters stand for themselves, names in angle
// brackets for the other keys. <Zero> is a 0 with no scan code behind it.
void ScriptKeyNames(std::string_view keys) {
    // std::less<> lets find take a string_view without building a string. Names in this map are
    // sent as plain character codes, those in Scans as extended keys.
    static const std::map<std::string, int, std::less<>> Codes = {
        {"Enter", 13}, {"Esc", 27}, {"BS", 8}, {"Tab", 9}, {"CtrlC", 3}, {"LF", 10}};
    static const std::map<std::string, int, std::less<>> Scans = {
        {"Left", ScanLeft},  {"Right", ScanRight}, {"Home", ScanHome}, {"End", ScanEnd},
        {"Ins", ScanInsert}, {"Del", ScanDelete},  {"Up", ScanUp},     {"Down", ScanDown},
        {"F1", 59},          {"PgUp", 73},         {"AltX", 45}};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != '<') {
            ScriptKey(static_cast<Byte>(keys[i]));
            continue;
        }
        // For "<Enter>" at 0, end is 6 and the name is the five characters from 1. Setting i to
        // end lets the loop step past the bracket. Each '<' needs its '>', and a literal '<'
        // cannot be scripted.
        std::size_t end = keys.find('>', i);
        std::string_view name = keys.substr(i + 1, end - i - 1);
        i = end;
        if (name == "Zero") {
            ScriptLoneZero();
        } else if (auto code = Codes.find(name); code != Codes.end()) {
            ScriptKey(static_cast<Byte>(code->second));
        } else if (auto scan = Scans.find(name); scan != Scans.end()) {
            ScriptExtendedKey(static_cast<Byte>(scan->second));
        } else {
            // A misspelt key name fails its test here instead of silently dropping out of the
            // script.
            throw std::invalid_argument("unknown key <" + std::string(name) + ">");
        }
    }
}

int BeepsHeard() {
    int beeps = 0;
    for (const SoundRecord& sound : SoundLog()) {
        // Only the start of a tone counts, since a beep also logs a ToneOff.
        beeps += sound.What == SoundRecord::ToneOn ? 1 : 0;
    }
    return beeps;
}

std::string Letters(int count) {
    std::string letters;
    for (int i = 0; i < count; ++i) {
        // Starts again at a after z, so Letters(28) ends in "zab". Neighbouring letters differ,
        // which makes a lost or shifted cell visible.
        letters += static_cast<char>('a' + i % 26);
    }
    return letters;
}

constexpr int FieldColumn = 5;
constexpr int FieldRow = 7;

// --- Key scripts and the texts they return -------------------------------------

struct EditCase {
    const char* Name;
    std::string Initial;
    // Cells in the field, with the placeholder counted: typing into an empty field of 4 keeps
    // three letters.
    int MaxLen;
    std::string Keys;
    // The text without placeholders; after Esc it is the initial text, uncut.
    std::string Returned;
    bool Escaped;
    // One for each typed key that found no room.
    int Beeps;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of EditCase.
void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.Name << ": " << c.Keys;
}

// Has to stand above the table, which copies it: objects in one file are initialised in the order
// they are written.
const std::string LongInitial = "abcdefgh";

// InsertPushesOut, with 4 cells: "abc" and its placeholder fill the field, the first Ins pushes
// the placeholder out and gives " abc", the second drops the c and gives "  ab".
// PushOutThenBackspaceBeyondThenType: End goes past the fourth cell, BS removes the c, Left
// reaches the b and X overwrites it, giving " aX". RightStopsBeyondLength: the cursor stops one
// cell past the placeholder, so two Lefts reach the b; if Right went further, X would not land
// there.
const EditCase EditCases[] = {
    {"Typed", "", 26, "abc<Enter>", "abc", false, 0},
    {"BackspaceAtEnd", "", 26, "abc<BS><Enter>", "ab", false, 0},
    {"BackspaceInside", "", 26, "abc<Left><BS><Enter>", "ac", false, 0},
    {"BackspaceFurtherIn", "", 26, "abc<Left><Left><BS><Enter>", "bc", false, 0},
    {"DeleteAtStart", "", 26, "abc<Home><Del><Enter>", "bc", false, 0},
    {"DeleteOnLastLetter", "", 26, "abc<Left><Del><Enter>", "ab", false, 0},
    {"DeleteOnPlaceholder", "", 26, "abc<Del><Enter>", "abc", false, 0},
    {"Overwrite", "", 26, "abc<Home>X<Enter>", "Xbc", false, 0},
    {"InsertThenType", "", 26, "abc<Home><Ins>X<Enter>", "Xabc", false, 0},
    {"InsertOpensBlank", "", 26, "abc<Home><Ins><Enter>", " abc", false, 0},
    {"InsertOnPlaceholder", "", 26, "abc<Ins><Enter>", "abc", false, 0},
    {"InsertOnLastLetter", "", 26, "abc<Left><Ins><Enter>", "ab c", false, 0},
    {"TypeAfterEnd", "", 26, "abc<End>d<Enter>", "abcd", false, 0},
    {"BackspaceBeyondLength", "", 26, "ab<End><BS><Enter>", "ab", false, 0},
    {"BackspaceBeyondThenLeftBackspace", "", 26, "ab<End><BS><Left><BS><Enter>", "b", false, 0},
    {"BackspaceBeyondThenDelete", "", 26, "ab<End><BS><Del><Enter>", "ab", false, 0},
    {"BackspaceBeyondThenLeftDelete", "", 26, "ab<End><BS><Left><Del><Enter>", "a", false, 0},
    {"LimitFour", "", 4, "abcd<Enter>", "abc", false, 1},
    {"LimitFourEveryExtraKeyBeeps", "", 4, "abcdef<Enter>", "abc", false, 3},
    {"InsertReachesLimit", "", 4, "abc<Home><Ins><Enter>", " abc", false, 0},
    {"InsertReachesLimitThenType", "", 4, "abc<Home><Ins>X<Enter>", "Xabc", false, 0},
    {"InsertPushesOut", "", 4, "abc<Home><Ins><Ins><Enter>", "  ab", false, 0},
    // The cell that leaves the text must not come back when typing
    // lengthens it again.
    {"PushOutThenBackspaceFromEnd", "", 4, "abc<Home><Ins><Ins><End><BS><BS><Enter>", "  ", false,
     0},
    {"PushOutThenBackspaceBeyondThenType", "", 4, "abc<Home><Ins><End><BS><Left>X<Enter>", " aX",
     false, 0},
    {"PushOutThenBackspaceInsideThenType", "", 4, "abc<Home><Ins><Right><BS><Right><Right>X<Enter>",
     "abX", false, 0},
    {"LimitSeventyTwo", "", 72, Letters(72) + "<Enter>", Letters(71), false, 1},
    {"Tab", "", 26, "a<Tab>b<Enter>", "a\tb", false, 0},
    {"CtrlCIsALetter", "", 26, "a<CtrlC>b<Enter>", "a\3b", false, 0},
    {"BackspaceInEmptyField", "", 26, "<BS>x<Enter>", "x", false, 0},
    {"DeleteInEmptyField", "", 26, "<Del>x<Enter>", "x", false, 0},
    {"LeftInFirstCell", "", 26, "<Left>x<Enter>", "x", false, 0},
    {"RightStopsBeyondLength", "", 26, "ab<Right><Right><Left><Left>X<Enter>", "aX", false, 0},
    {"EscAfterTyping", "", 26, "abc<Esc>", "", true, 0},
    {"InitialAtOnce", "abc", 26, "<Enter>", "abc", false, 0},
    {"InitialOverwritten", "abc", 26, "x<Enter>", "xbc", false, 0},
    {"InitialBackOnEsc", "abc", 26, "zz<Esc>", "abc", true, 0},
    {"LoneZero", "", 26, "ab<Zero>c<Enter>", "abc", false, 0},
    {"OtherExtendedKeys", "", 26, "ab<Up><Down><PgUp><F1><AltX>c<Enter>", "abc", false, 0},
    // An initial text beyond the limit is cut to it in the cells; Esc still
    // gives it back whole.
    {"LongInitialCut", LongInitial, 4, "<Enter>", "abcd", false, 0},
    {"LongInitialBackOnEsc", LongInitial, 4, "<End><Ins>x<Esc>", LongInitial, true, 1},
    {"LongInitialInsertPushesOut", LongInitial, 4, "<Home><Ins><Enter>", " abc", false, 0},
    {"LongInitialBackspaceFromEnd", LongInitial, 4, "<End><BS><BS><Enter>", "ab", false, 0},
    {"LongestInitial", Letters(255), 72, "<End>x<Enter>", Letters(72), false, 1},
};

class EditFieldCase : public MachineTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditFieldCase, ReturnsText) {
    const EditCase& c = GetParam();
    ScriptKeyNames(c.Keys);
    Text returned = EditField(MakeText(c.Initial), FieldColumn, FieldRow, c.MaxLen);
    EXPECT_EQ(TextView(returned), c.Returned);
    EXPECT_EQ(FieldEscaped, c.Escaped);
    // The two flags are opposites after either way of leaving the field.
    EXPECT_EQ(FieldAccepted, !c.Escaped);
    EXPECT_EQ(BeepsHeard(), c.Beeps);
}

// Name becomes part of the test's name, so each row needs its own, made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Keys, EditFieldCase, ::testing::ValuesIn(EditCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- What the redraw leaves on the screen ----------------------------------------

// The screen is looked at when the editor waits for a key that the script
// does not have: just after the redraw before that key read.
class RedrawTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        MoveCursor(1, FieldRow);
        // The # marks cells that the editor has not touched, which blanks could not show.
        for (int column = 1; column <= ScreenColumns; ++column) {
            PutChar('#');
        }
        // Set after the fill, so the # cells keep attribute 0x07 while the editor writes in 0x02.
        SetForeground(2);
        SetBackground(0);
    }

    // The keys must not include Enter or Esc: EditField would return, and the expected exception
    // would not come.
    static void EditUntilKeysRunOut(std::string_view initial, std::string_view keys,
                                    int maxLen = 26) {
        ScriptKeyNames(keys);
        EXPECT_THROW(EditField(MakeText(initial), FieldColumn, FieldRow, maxLen), ScriptExhausted);
    }

    static void ExpectCursorAt(int column, int row = FieldRow) {
        EXPECT_EQ(CursorColumn(), column);
        EXPECT_EQ(CursorRow(), row);
    }

    static std::string Shown(std::size_t count) {
        return RowText(FieldRow, FieldColumn, static_cast<int>(count));
    }
};

using namespace std::string_literals;

TEST_F(RedrawTest, TypedTextThenPlaceholderThenBlankInCurrentColours) {
    EditUntilKeysRunOut("", "abc");
    // The s suffix keeps the NUL and what follows it. Letters, placeholder and blank take columns
    // 5 to 9; the # at 10 is untouched.
    EXPECT_EQ(Shown(6), "abc\0 #"s);
    ExpectCursorAt(FieldColumn + 3);
    for (int column = FieldColumn; column < FieldColumn + 5; ++column) {
        EXPECT_EQ(AttributeAt(column, FieldRow), 0x02) << column;
    }
    EXPECT_EQ(AttributeAt(FieldColumn + 5, FieldRow), 0x07);
}

TEST_F(RedrawTest, InitialTextWithCursorOnItsFirstCell) {
    EditUntilKeysRunOut("abc", "");
    // An initial text gets no placeholder, so the blank follows the c directly.
    EXPECT_EQ(Shown(5), "abc #");
    ExpectCursorAt(FieldColumn);
}

TEST_F(RedrawTest, CursorFollowsHome) {
    EditUntilKeysRunOut("", "abc<Home>");
    EXPECT_EQ(Shown(6), "abc\0 #"s);
    ExpectCursorAt(FieldColumn);
}

TEST_F(RedrawTest, TypingAfterEndLeavesAPlaceholderCell) {
    EditUntilKeysRunOut("", "abc<End>d");
    // End goes one past the placeholder at column 8, so d lands at 9, its own placeholder at 10
    // and the blank at 11.
    EXPECT_EQ(Shown(8), "abc\0d\0 #"s);
    ExpectCursorAt(FieldColumn + 5);
}

TEST_F(RedrawTest, ShorterTextLeavesOnlyTheOldBlankBehind) {
    EditUntilKeysRunOut("", "abc<Home><Del>");
    // This redraw covers columns 5 to 8, its blank wiping the old placeholder at 8. The blank at 9
    // is left from the redraw before.
    EXPECT_EQ(Shown(6), "bc\0  #"s);
    ExpectCursorAt(FieldColumn);
}

TEST_F(RedrawTest, LimitOfSeventyTwoFillsTheRowToColumnSeventySeven) {
    EditUntilKeysRunOut("", Letters(80), 72);
    // Columns 5 to 75 hold the 71 letters, 76 the placeholder, 77 the blank and 78 the first
    // untouched #. The other nine letters are dropped.
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 74), Letters(71) + "\0 #"s);
    ExpectCursorAt(FieldColumn + 71);
}

TEST_F(RedrawTest, StoredLineFeedDrawsTheRestOneRowDown) {
    EditUntilKeysRunOut("", "a<LF>b");
    // The cell after the a still holds the placeholder of the first redraw.
    EXPECT_EQ(Shown(4), "a\0 #"s);
    // The line feed goes down without returning to the first column, so b lands right of where a
    // stands.
    EXPECT_EQ(RowText(FieldRow + 1, FieldColumn + 1, 3), "b\0 "s);
    // The cursor follows the position in the text, 3, and stays on the field's row although the
    // drawing ended one row lower.
    ExpectCursorAt(FieldColumn + 3);
}

TEST_F(RedrawTest, NothingIsRedrawnAfterEsc) {
    ScriptKeyNames("zz<Esc>");
    EXPECT_EQ(TextView(EditField(MakeText("abc"), FieldColumn, FieldRow, 26)), "abc");
    // The typed zz stays on the screen although the call returned "abc"; a caller that wants the
    // old text shown has to draw it.
    EXPECT_EQ(Shown(5), "zzc #");
    ExpectCursorAt(FieldColumn + 2);
}

// --- The beep at the limit ---------------------------------------------------------

TEST_F(MachineTest, DroppedKeyBeepsAtFourHundredHertzForFiftyMilliseconds) {
    ScriptKeyNames("abcde");
    EXPECT_THROW(EditField(Text{}, FieldColumn, FieldRow, 4), ScriptExhausted);
    const std::vector<SoundRecord>& sounds = SoundLog();
    // The d and the e find no room, and each logs a tone on and a tone off.
    ASSERT_EQ(sounds.size(), 4u);
    for (int beep = 0; beep < 2; ++beep) {
        const SoundRecord& on = sounds[beep * 2];
        const SoundRecord& off = sounds[beep * 2 + 1];
        EXPECT_EQ(on.What, SoundRecord::ToneOn);
        EXPECT_EQ(on.Hertz, 400);
        EXPECT_EQ(off.What, SoundRecord::ToneOff);
        // Times are in nanoseconds.
        EXPECT_EQ(off.Time - on.Time, 50'000'000);
    }
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 4), "abc\0"s);
    EXPECT_EQ(CursorColumn(), FieldColumn + 3);
}

// --- StripNuls -----------------------------------------------------------------------

TEST(StripNulsTest, CutsToEightyBeforeRemovingPlaceholders) {
    // The NUL is character 80, so it survives the cut and its removal leaves 79 letters. Removing
    // it first would let the first letter of the tail in as the 80th.
    std::string text = Letters(79) + '\0' + Letters(10);
    EXPECT_EQ(TextView(StripNuls(MakeText(text))), Letters(79));
}

TEST(StripNulsTest, RemovesEveryPlaceholderAndKeepsTheOrder) {
    // Only NULs go; the blank between b and c stays. Without the s suffix the leading NUL would
    // make this an empty string.
    EXPECT_EQ(TextView(StripNuls(MakeText("\0a\0\0b c\0"s))), "ab c");
}

} // namespace
