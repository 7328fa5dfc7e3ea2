// The command line and a terminal that cannot show the form: answered before
// the terminal is touched, with the documented statuses, also with no
// terminal at all.
#include "e2e/StraceCheck.h"
#include "e2e/TmuxSession.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Binary = KORVID_BINARY;

// Standard output and standard error apart, and the status.
struct Answer {
    int Status;
    std::string Out;
    std::string Err;
};

Answer RunWith(const std::string& arguments) {
    TestDirectory dir;
    std::string command =
        ShellQuote(Binary) + " " + arguments + " 2>" + ShellQuote(dir.File("err"));
    ProcessResult result = RunProcess({"sh", "-c", command});
    return {result.Status, result.Output, dir.Read("err")};
}

int LineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

TEST(CommandLine, HelpTellsUsageKeysFileAndStatuses) {
    Answer help = RunWith("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Err, "");
    for (const char* part : {"Usage: korvid-appgen", "korvid.app", "Enter", "Esc", "Backspace",
                             "Delete", "Insert", "Home", "Ctrl+\\", "255", "Exit status", "101"}) {
        EXPECT_NE(help.Out.find(part), std::string::npos) << part << "\n" << help.Out;
    }
}

TEST(CommandLine, VersionIsOneLine) {
    Answer version = RunWith("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Err, "");
    EXPECT_EQ(version.Out.rfind("korvid-appgen ", 0), 0u) << version.Out;
    EXPECT_EQ(LineCount(version.Out), 1) << version.Out;
}

TEST(CommandLine, AnythingElseIsOneLineOnStandardErrorAndStatus2) {
    for (const char* arguments :
         {"-h", "--bogus", "form", "--help extra", "--version --help", "''"}) {
        SCOPED_TRACE(arguments);
        Answer refused = RunWith(arguments);
        EXPECT_EQ(refused.Status, 2);
        EXPECT_EQ(refused.Out, "");
        EXPECT_EQ(LineCount(refused.Err), 1) << refused.Err;
        EXPECT_EQ(refused.Err.rfind("korvid-appgen: ", 0), 0u) << refused.Err;
    }
}

// TERM=dumb: the message, status 1, and not even /dev/tty opened (strace
// sees every open and write).
TEST(DumbTerminal, IsToldAndLeftAlone) {
    SKIP_WITHOUT_STRACE();
    TestDirectory dir;
    std::string command = "TERM=dumb strace -f -qq -e trace=open,openat,write -o " +
                          ShellQuote(dir.File("trace")) + " " + ShellQuote(Binary) + " 2>" +
                          ShellQuote(dir.File("err"));
    ProcessResult result = RunProcess({"sh", "-c", command});
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Output, "");
    EXPECT_EQ(LineCount(dir.Read("err")), 1);
    EXPECT_NE(dir.Read("err").find("TERM=dumb"), std::string::npos) << dir.Read("err");
    std::string trace = dir.Read("trace");
    EXPECT_EQ(trace.find("/dev/tty"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("write(1,"), std::string::npos) << trace;
    EXPECT_NE(trace.find("write(2,"), std::string::npos) << trace;
}

// In a real terminal: its settings as they were, and nothing on the screen
// but the message and what the shell printed.
TEST(DumbTerminal, LeavesTheTerminalAsItWas) {
    TestDirectory dir;
    TmuxOptions options = InDirectory(dir);
    options.Term = "dumb";
    TmuxSession session(
        "stty -g > before; " + ShellQuote(Binary) + "; echo status=$?; stty -g > after", options);
    ASSERT_TRUE(session.WaitForExit()) << session.Screen();
    EXPECT_EQ(session.ScreenLines(),
              (std::vector<std::string>{
                  "korvid-appgen: this terminal (TERM=dumb) cannot move the cursor or show colours",
                  "status=1"}));
    ASSERT_FALSE(dir.Read("before").empty());
    EXPECT_EQ(dir.Read("after"), dir.Read("before"));
    EXPECT_EQ(session.Query("#{cursor_flag},#{keypad_flag}"), "1,0");
}

} // namespace
