// Nothing the program waits for holds up the break key or the ending
// signals: waiting for a key, a korvid.app that is a FIFO (never waited
// for), and a terminal that takes no output.
#include "e2e/ProgramPane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool Gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// How long `pid` (not our child) takes to end after `act`, polled every
// millisecond; 10 s at most.
std::chrono::milliseconds TimeToEnd(pid_t pid, const std::function<void()>& act) {
    auto start = Clock::now();
    act();
    while (!Gone(pid) && Clock::now() - start < 10s) {
        std::this_thread::sleep_for(1ms);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

struct SignalCase {
    int Signal;
    bool InField; // else on the title
};

class WaitingForAKey : public ::testing::TestWithParam<SignalCase> {};

TEST_P(WaitingForAKey, AnEndingSignalActsWithin100Ms) {
    ProgramPane pane;
    ASSERT_TRUE(pane.ReachFirstFade() && pane.ReachTitle()) << pane.Session.Screen();
    if (GetParam().InField) {
        ASSERT_TRUE(pane.ReachHandleField()) << pane.Session.Screen();
    }
    pid_t pid = pane.Pid();
    auto took = TimeToEnd(pid, [&] { kill(pid, GetParam().Signal); });
    EXPECT_LT(took, 100ms);
    ASSERT_TRUE(pane.Session.WaitForExit());
    EXPECT_EQ(pane.Session.ExitStatus(), 255);
}

INSTANTIATE_TEST_SUITE_P(Signals, WaitingForAKey,
                         ::testing::Values(SignalCase{SIGINT, false}, SignalCase{SIGQUIT, false},
                                           SignalCase{SIGTERM, false}, SignalCase{SIGHUP, false},
                                           SignalCase{SIGINT, true}, SignalCase{SIGTERM, true},
                                           SignalCase{SIGHUP, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(sigabbrev_np(info.param.Signal)) +
                                    (info.param.InField ? "_in_a_field" : "_on_the_title");
                         });

// Refused at once as access denied, with the report; the FIFO stays and
// nothing is written into it.
TEST(KorvidAppFifo, IsRefusedAtOnceAndLeftInPlace) {
    ProgramPane pane;
    std::string fifo = pane.Dir.File("korvid.app");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_TRUE(pane.ReachFirstFade() && pane.ReachTitle() && pane.ReachHandleField())
        << pane.Session.Screen();
    pid_t pid = pane.Pid();
    auto took = TimeToEnd(pid, [&] { pane.Session.SendBytes(std::string(27, '\r')); });
    EXPECT_LT(took, 1s) << "27 fields and the file";
    ASSERT_TRUE(pane.Session.WaitForExit());
    EXPECT_EQ(pane.Session.ExitStatus(), 5);
    EXPECT_NE(pane.Session.Screen().find("Runtime error 005 at "), std::string::npos)
        << pane.Session.Screen();
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "something was left in the FIFO";
    close(reader);
}

// The program on a pseudo-terminal whose other side is never read: its
// output fills the terminal's buffer during the first fade and it waits for
// room.
struct StalledTerminal {
    int Master = -1;
    pid_t Pid = -1;

    StalledTerminal() {
        winsize size = {25, 80, 0, 0};
        Pid = forkpty(&Master, nullptr, nullptr, &size);
        if (Pid == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("COLORTERM", "truecolor", 1);
            execl(KORVID_BINARY, KORVID_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~StalledTerminal() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        close(Master);
    }

    // The program's status, once it has ended within `limit`; -1 otherwise.
    int StatusWithin(std::chrono::milliseconds limit) {
        auto end = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < end) {
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    }
};

// A hangup ends the program at once. A break (SIGTERM) gives the output up;
// the fade goes on at the VGA's pace without waiting for the terminal, and
// the break acts at the title's key read, as it does during any fade.
TEST(StalledTerminal, EndingSignalsAreNotHeldUp) {
    const std::pair<int, std::chrono::milliseconds> cases[] = {{SIGHUP, 100ms}, {SIGTERM, 2500ms}};
    for (const auto& [signal, limit] : cases) {
        SCOPED_TRACE(sigabbrev_np(signal));
        StalledTerminal terminal;
        ASSERT_GT(terminal.Pid, 0);
        ASSERT_EQ(terminal.StatusWithin(1500ms), -1) << "the program did not wait for the terminal";
        auto start = Clock::now();
        kill(terminal.Pid, signal);
        EXPECT_EQ(terminal.StatusWithin(5s), 255);
        EXPECT_LT(Clock::now() - start, limit);
    }
}

} // namespace
