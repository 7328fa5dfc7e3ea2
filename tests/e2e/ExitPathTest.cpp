// Every way the program can end, in a real terminal: whatever the path, the
// terminal's settings come back exactly as they were, the cursor is shown,
// the colours are the terminal's own for what is printed next, and the exit
// status is the documented one.
#include "e2e/ProgramPane.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sys/stat.h>

namespace {

enum class Moment {
    FirstFade,   // the palette fading out before the title
    Title,       // the title up, waiting for a key
    HandleField, // "abc" typed into the first field
    WholeForm,   // the other 26 fields left empty with Enter
};

struct ExitCase {
    const char* What;
    Moment When;
    std::string_view Key; // typed then, or
    int Signal;           // sent then
    bool FileBlocked;     // korvid.app cannot be created
    bool OutputToFile;    // standard output redirected to a file
    int Status;           // as the shell sees it
    bool ShowsBreak;      // "^C" on the screen
    // From the act to the end. A break during a fade is acted on at the
    // title's key read, after the fades; a hangup ends the run at once.
    std::chrono::milliseconds Within;
};

// How gtest names a case in its listing, and so in ctest's.
void PrintTo(const ExitCase& exit, std::ostream* out) {
    *out << exit.What;
}

constexpr std::string_view BreakKey = "\x1c"; // Ctrl+\ .

const ExitCase ExitCases[] = {
    {"normal end", Moment::WholeForm, "", 0, false, false, 0, false, 10s},
    {"break key on the title", Moment::Title, BreakKey, 0, false, false, 255, true, 1s},
    {"break key in a field", Moment::HandleField, BreakKey, 0, false, false, 255, true, 1s},
    {"break key during a fade", Moment::FirstFade, BreakKey, 0, false, false, 255, true, 3s},
    {"SIGINT during a fade", Moment::FirstFade, "", SIGINT, false, false, 255, true, 3s},
    {"SIGINT in a field", Moment::HandleField, "", SIGINT, false, false, 255, true, 1s},
    {"SIGQUIT on the title", Moment::Title, "", SIGQUIT, false, false, 255, true, 1s},
    {"SIGTERM during a fade", Moment::FirstFade, "", SIGTERM, false, false, 255, true, 3s},
    {"SIGHUP during a fade", Moment::FirstFade, "", SIGHUP, false, false, 255, false, 300ms},
    {"SIGHUP in a field", Moment::HandleField, "", SIGHUP, false, false, 255, false, 300ms},
    {"file error", Moment::WholeForm, "", 0, true, false, 5, false, 10s},
    {"file error, standard output to a file", Moment::WholeForm, "", 0, true, true, 5, false, 10s},
    {"SIGSEGV in a field", Moment::HandleField, "", SIGSEGV, false, false, 128 + SIGSEGV, false,
     1s},
    {"SIGSEGV during a fade", Moment::FirstFade, "", SIGSEGV, false, false, 128 + SIGSEGV, false,
     1s},
};

bool Reach(const ProgramPane& pane, Moment moment) {
    if (!pane.ReachFirstFade()) {
        return false;
    }
    if (moment == Moment::FirstFade) {
        return true;
    }
    if (!pane.ReachTitle()) {
        return false;
    }
    return moment == Moment::Title || pane.ReachHandleField();
}

constexpr std::string_view ReportStart = "Runtime error 005 at ";

class ExitPaths : public ::testing::TestWithParam<ExitCase> {};

std::string CaseName(const ::testing::TestParamInfo<ExitCase>& info) {
    return CaseNameOf(info.param.What);
}

TEST_P(ExitPaths, LeavesTheTerminalAsFound) {
    const ExitCase& exit = GetParam();
    SCOPED_TRACE(exit.What);
    PaneSetup setup;
    setup.Redirections = exit.OutputToFile ? "> out" : "";
    ProgramPane pane(setup);
    if (exit.FileBlocked) {
        ASSERT_EQ(mkdir(pane.Dir.File("korvid.app").c_str(), 0755), 0);
    }
    ASSERT_TRUE(Reach(pane, exit.When)) << pane.Session.Screen();

    auto acted = std::chrono::steady_clock::now();
    if (exit.When == Moment::WholeForm) {
        pane.Session.SendBytes(std::string(27, '\r'));
    } else if (exit.Signal != 0) {
        pane.Signal(exit.Signal);
    } else {
        pane.Session.SendBytes(exit.Key);
    }
    ASSERT_TRUE(pane.Session.WaitForExit(exit.Within + 10s)) << pane.Session.Screen();
    EXPECT_LT(std::chrono::steady_clock::now() - acted, exit.Within);
    EXPECT_EQ(pane.Session.ExitStatus(), exit.Status);

    ASSERT_FALSE(pane.SettingsBefore().empty());
    EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
    EXPECT_EQ(pane.CursorFlag(), "1") << "the cursor is left hidden";
    // No SGR before the shell's line: it starts in the default colours.
    EXPECT_EQ(pane.LineAfterProgram().rfind(AfterProgramLine, 0), 0u) << pane.LineAfterProgram();

    std::string screen = pane.Session.Screen();
    EXPECT_EQ(screen.find("^C") != std::string::npos, exit.ShowsBreak) << screen;
    if (exit.FileBlocked && exit.OutputToFile) {
        EXPECT_EQ(pane.Dir.Read("out").rfind(ReportStart, 0), 0u) << pane.Dir.Read("out");
        EXPECT_EQ(screen.find("Runtime error"), std::string::npos) << screen;
        EXPECT_NE(screen.find("HaNDLe"), std::string::npos) << "the form stays\n" << screen;
    } else if (exit.FileBlocked) {
        EXPECT_NE(screen.find(ReportStart), std::string::npos) << screen;
    } else if (exit.Status == 0) {
        EXPECT_EQ(pane.Dir.Read("korvid.app").rfind("Handle         : abc\r\n", 0), 0u);
    } else {
        EXPECT_FALSE(pane.Dir.Has("korvid.app"));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, ExitPaths, ::testing::ValuesIn(ExitCases), CaseName);

} // namespace
