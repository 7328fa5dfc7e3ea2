// The program itself on the terminal machine: the terminal comes back as it
// was found also when the run ends by a file error, or by a break or a hangup
// in the middle of a fade.
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// The program in a pane of a fresh directory, with its process id and the
// terminal's settings before and after.
struct ProgramRun {
    TestDirectory Dir;
    TmuxSession Session;

    ProgramRun()
        : Session("ulimit -c 0; stty -g > before; sh -c 'echo $$ > pid; exec " +
                      std::string(KORVID_BINARY) + "'; status=$?; stty -g > after; exit $status",
                  InDirectory()) {}

    TmuxOptions InDirectory() const {
        TmuxOptions options;
        options.Term = "xterm-256color";
        options.Environment = {{"COLORTERM", "truecolor"}};
        options.Directory = Dir.Path.string();
        return options;
    }

    bool Started() const {
        return Session.WaitFor([&](const std::string&) { return Dir.Read("pid").size() > 1; });
    }

    void ExpectTerminalAsFound() const {
        ASSERT_FALSE(Dir.Read("before").empty());
        EXPECT_EQ(Dir.Read("after"), Dir.Read("before"));
    }
};

TEST(ProgramOnTheTerminal, FileErrorEndsWithTheReportAndTheTerminalAsFound) {
    ProgramRun run;
    ASSERT_EQ(mkdir(run.Dir.File("korvid.app").c_str(), 0755), 0); // cannot be created
    ASSERT_TRUE(run.Started());
    std::string keys = " x";
    for (int field = 0; field < 27; ++field) {
        keys += "\r";
    }
    run.Session.SendBytes(keys);
    ASSERT_TRUE(run.Session.WaitForExit(30s)) << run.Session.Screen();
    EXPECT_EQ(run.Session.ExitStatus(), 5);
    EXPECT_NE(run.Session.Screen().find("Runtime error 005 at "), std::string::npos)
        << run.Session.Screen();
    run.ExpectTerminalAsFound();
}

TEST(ProgramOnTheTerminal, BreakOrHangupDuringAFade) {
    struct Case {
        int Signal;
        // A break is acted on at the next key read, after the fades; a
        // hangup ends the run at once.
        std::chrono::milliseconds Within;
        bool ShowsBreak;
    };
    const Case cases[] = {
        {SIGINT, 3000ms, true},
        {SIGTERM, 3000ms, true},
        {SIGHUP, 300ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Signal);
        ProgramRun run;
        ASSERT_TRUE(run.Started());
        std::this_thread::sleep_for(400ms); // inside the first fade's 64 frames
        auto sent = std::chrono::steady_clock::now();
        kill(pid_t(std::stoi(run.Dir.Read("pid"))), c.Signal);
        ASSERT_TRUE(run.Session.WaitForExit(5s));
        EXPECT_LT(std::chrono::steady_clock::now() - sent, c.Within);
        EXPECT_EQ(run.Session.ExitStatus(), 255);
        run.ExpectTerminalAsFound();
        EXPECT_EQ(run.Session.Screen().find("^C") != std::string::npos, c.ShowsBreak)
            << run.Session.Screen();
    }
}

} // namespace
