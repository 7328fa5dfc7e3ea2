// The Linux console's own palette and bell, and the cursor sequences that
// must not reach it.
#include "console/terminal/LinuxConsole.h"
#include "console/MachineState.h"
#include "console/terminal/TerminalModes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class LinuxConsoleTest : public ::testing::Test {
  protected:
    std::unique_ptr<OutputBuffer> Out = std::make_unique<OutputBuffer>();
    ConsolePalette Shown;

    void SetUp() override { LoadDefaultPalette(); }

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
    DacRegisters.Bytes[20 * 3 + 1] = 0; // brown's DAC entry loses its green
    EXPECT_EQ(Palette(), "\x1b]P3aa0000");
    DacRegisters.Bytes[200 * 3] = 63; // not a text colour's entry
    EXPECT_EQ(Palette(), "");
}

TEST_F(LinuxConsoleTest, BellToneAndDefaults) {
    AppendBellTone(*Out, 400, 50);
    EXPECT_EQ(OutputView(*Out), "\x1b[10;400]\x1b[11;50]");
    ClearOutput(*Out);
    AppendEndModes(*Out, ColourMode::ConsolePalette);
    std::string end(OutputView(*Out));
    EXPECT_NE(end.find("\x1b]R"), std::string::npos);
    EXPECT_NE(end.find("\x1b[10]\x1b[11]"), std::string::npos);
}

TEST_F(LinuxConsoleTest, NoDecscusrOnTheConsoleWhichWouldPrintItsFinalByte) {
    for (bool end : {false, true}) {
        ClearOutput(*Out);
        if (end) {
            AppendEndModes(*Out, ColourMode::ConsolePalette);
        } else {
            AppendCursorShown(*Out, ColourMode::ConsolePalette);
        }
        EXPECT_EQ(std::string(OutputView(*Out)).find(" q"), std::string::npos);
    }
    ClearOutput(*Out);
    AppendEndModes(*Out, ColourMode::Direct24);
    std::string end(OutputView(*Out));
    EXPECT_NE(end.find("\x1b[0 q"), std::string::npos);
    EXPECT_EQ(end.find("\x1b]"), std::string::npos); // xterm can hang on these
}

} // namespace
