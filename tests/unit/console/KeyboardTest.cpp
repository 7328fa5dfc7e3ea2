#include "unit/MachineFixture.h"

#include <vector>

namespace {

class KeyboardTest : public MachineTest {
  protected:
    std::vector<int> TakeCodes(int count) {
        std::vector<int> codes;
        for (int i = 0; i < count; ++i) {
            codes.push_back(NextKeyCode());
        }
        return codes;
    }
};

TEST_F(KeyboardTest, ExtendedKeysGiveZeroThenTheScanCode) {
    ScriptKeys("a");
    ScriptExtendedKey(ScanLeft);
    ScriptKey(3); // Ctrl+C is an ordinary key
    ScriptExtendedKey(ScanDelete);
    EXPECT_EQ(TakeCodes(6), (std::vector<int>{'a', 0, 75, 3, 0, 83}));
}

TEST_F(KeyboardTest, PendingScanCodeCountsAsWaiting) {
    TypeAheadExtendedKey(ScanHome);
    ResetScriptedMachine();
    TypeAheadExtendedKey(ScanHome);
    StartConsole();
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(NextKeyCode(), 0);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(NextKeyCode(), ScanHome);
    EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardTest, TypedAheadKeysStayInOrder) {
    ResetScriptedMachine();
    TypeAheadKeys("first");
    TypeAheadExtendedKey(ScanEnd);
    TypeAheadKeys("!");
    StartConsole();
    EXPECT_EQ(KeysQueued(), 7);
    EXPECT_EQ(TakeCodes(8), (std::vector<int>{'f', 'i', 'r', 's', 't', 0, 79, '!'}));
}

TEST_F(KeyboardTest, LoneZeroLeavesNothingPending) {
    ScriptLoneZero();
    EXPECT_EQ(NextKeyCode(), 0);
    EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardTest, WaitingForAKeyBringsTheDisplayUpToDate) {
    ScriptKeys("x");
    int before = PresentCount();
    WaitForKey();
    EXPECT_GT(PresentCount(), before);
}

TEST_F(KeyboardTest, QueueHoldsALongPasteInOrder) {
    ResetScriptedMachine();
    std::string paste;
    for (int i = 0; i < 5000; ++i) {
        paste += static_cast<char>('a' + i % 26);
    }
    TypeAheadKeys(paste);
    StartConsole();
    ASSERT_EQ(KeysQueued(), 5000);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(NextKeyCode(), paste[i]) << i;
    }
}

// The break flag is acted on at the end of the next key read or character
// output, or when the program ends: waiting keys are discarded, "^C" and CR LF
// are written as PutChar would, and the status is 255 whatever it was.
class BreakTest : public MachineTest {
  protected:
    void ExpectBreakReport(int column, int row) {
        EXPECT_EQ(CharAt(column, row), '^');
        EXPECT_EQ(CharAt(column + 1, row), 'C');
        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(CursorRow(), row + 1);
        EXPECT_EQ(KeysQueued(), 0);
        EXPECT_FALSE(BreakPending());
    }
};

TEST_F(BreakTest, ActsAtTheNextKeyRead) {
    ScriptBreak();
    ScriptKeys("never");
    MoveCursor(10, 5);
    EXPECT_EQ(RunAndGetStatus([] { NextKeyCode(); }), 255);
    ExpectBreakReport(10, 5);
}

TEST_F(BreakTest, ActsAtTheNextPutChar) {
    ScriptBreakAt(VirtualNow() + 1000000);
    ScriptKeys("abc");
    PauseMs(5);
    ASSERT_TRUE(BreakPending());
    ASSERT_GT(KeysQueued(), 0);
    MoveCursor(10, 5);
    EXPECT_EQ(RunAndGetStatus([] { PutChar('x'); }), 255);
    EXPECT_EQ(CharAt(10, 5), 'x');
    ExpectBreakReport(11, 5);
}

TEST_F(BreakTest, ReplacesTheStatusAtTheEnd) {
    ScriptBreakAt(VirtualNow() + 1000000);
    PauseMs(5);
    MoveCursor(1, 23);
    EXPECT_EQ(RunAndGetStatus([] { ExitProgram(0); }), 255);
    ExpectBreakReport(1, 23);
}

TEST_F(BreakTest, ReplacesARunTimeErrorWithoutItsReport) {
    ScriptBreakAt(VirtualNow() + 1000000);
    PauseMs(5);
    FailCreateWith(5);
    TextFile file;
    RewriteFile(file, "korvid.app");
    EXPECT_EQ(RunAndGetStatus([] { CheckIo(1, 2); }), 255);
    EXPECT_EQ(StdoutText(), "");
}

TEST_F(BreakTest, DoesNothingUntilActedOn) {
    ScriptBreakAt(VirtualNow() + 1000000);
    PauseMs(5);
    // Neither a palette write nor a cursor change is a point where it acts.
    SetCursorShape(CursorHidden);
    OutPort(PortDacWriteIndex, 0);
    OutPort(PortDacData, 1);
    EXPECT_TRUE(BreakPending());
    EXPECT_TRUE(KeyWaiting()); // the break key's own key ends a key wait
}

} // namespace
