// Nothing the program waits for holds up the break key or the ending
// signals: waiting for a key, a fade, a korvid.app that is a FIFO (never
// waited for), a terminal that takes no output, a job in the background
// waiting for the terminal, and the waits for the terminal's last answers
// at the end and before a stop.
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/ProgramPane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A hangup ends the run at once, also in the middle of a fade; a break or
// an ending signal acts at the title's key read, once the fades (912 ms out
// and 942 ms in) have ended, and no later.
TEST(DuringAFade, AHangupEndsTheRunAtOnceABreakAsTheFadesEnd) {
    const std::pair<int, std::chrono::milliseconds> cases[] = {{SIGHUP, 100ms},
                                                               {SIGTERM, 1854ms + 100ms}};
    for (const auto& [signal, limit] : cases) {
        SCOPED_TRACE(sigabbrev_np(signal));
        ProgramPane pane;
        ASSERT_TRUE(pane.ReachFirstFade()) << pane.Session.Screen();
        pid_t pid = pane.Pid();
        auto took = TimeToEnd(pid, [&] { kill(pid, signal); });
        EXPECT_LT(took, limit);
        ASSERT_TRUE(pane.Session.WaitForExit());
        EXPECT_EQ(pane.Session.ExitStatus(), 255);
    }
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

// The program on a pseudo-terminal of the test's own. Its output is read
// and each status question (ESC [ 5 n) answered after AnswerDelay, as over a
// slow link, while Answering; or, as a terminal that takes no output, never
// read at all. In the background: in a process group of its own that no
// shell will continue (an orphaned one), so that a stop does nothing.
struct TerminalSetup {
    bool Read = true;
    std::chrono::milliseconds AnswerDelay = 200ms;
    bool Background = false;
    std::string Directory = ".";
};

struct SmallTerminal {
    int Master = -1;
    pid_t Pid = -1;    // the program
    pid_t Leader = -1; // the session's leader, holding the terminal, in the background case
    std::atomic<bool> Answering = true;
    // Not read for now, as a terminal whose output is held up.
    std::atomic<bool> Paused = false;
    std::atomic<bool> Finished = false;
    std::thread Reader;
    mutable std::mutex Lock;
    std::string Output;

    explicit SmallTerminal(const TerminalSetup& setup) {
        // The program, a grandchild in the background case, is reaped here.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        int pids[2];
        if (pipe(pids) != 0) {
            return;
        }
        winsize size = {25, 80, 0, 0};
        pid_t child = forkpty(&Master, nullptr, nullptr, &size);
        if (child == 0) {
            close(pids[0]);
            if (chdir(setup.Directory.c_str()) != 0) {
                _exit(126);
            }
            setenv("TERM", "xterm-256color", 1);
            setenv("COLORTERM", "truecolor", 1);
            if (!setup.Background) {
                execl(KORVID_BINARY, KORVID_BINARY, static_cast<char*>(nullptr));
                _exit(127);
            }
            StartInTheBackground(pids[1]);
        }
        close(pids[1]);
        Pid = child;
        if (setup.Background) {
            Leader = child;
            if (read(pids[0], &Pid, sizeof Pid) != sizeof Pid) {
                Pid = -1;
            }
        }
        close(pids[0]);
        if (setup.Read) {
            Reader = std::thread([this, delay = setup.AnswerDelay] { ReadAndAnswer(delay); });
        }
    }

    // The session leader starts the program in a group of its own and
    // leaves it, so that nothing in the session is its parent.
    [[noreturn]] static void StartInTheBackground(int pidPipe) {
        pid_t middle = fork();
        if (middle == 0) {
            setpgid(0, 0);
            pid_t program = fork();
            if (program == 0) {
                execl(KORVID_BINARY, KORVID_BINARY, static_cast<char*>(nullptr));
                _exit(127);
            }
            ssize_t ignored = write(pidPipe, &program, sizeof program);
            (void)ignored;
            _exit(0);
        }
        waitpid(middle, nullptr, 0);
        for (;;) {
            pause();
        }
    }

    ~SmallTerminal() {
        for (pid_t pid : {Pid, Leader}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        Finished = true;
        if (Reader.joinable()) {
            Reader.join();
        }
        close(Master);
    }

    void ReadAndAnswer(std::chrono::milliseconds delay) {
        constexpr std::string_view Question = "\x1b[5n";
        std::vector<Clock::time_point> due;
        std::size_t scanned = 0;
        while (!Finished) {
            if (Paused) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            pollfd fd = {Master, POLLIN, 0};
            if (poll(&fd, 1, 1) > 0) {
                char bytes[4096];
                ssize_t got = read(Master, bytes, sizeof bytes);
                if (got <= 0) {
                    return; // the program has gone
                }
                std::lock_guard<std::mutex> hold(Lock);
                Output.append(bytes, std::size_t(got));
                for (std::size_t at; (at = Output.find(Question, scanned)) != std::string::npos;) {
                    due.push_back(Clock::now() + delay);
                    scanned = at + Question.size();
                }
            }
            while (!due.empty() && Clock::now() >= due.front()) {
                if (Answering) {
                    ssize_t ignored = write(Master, "\x1b[0n", 4);
                    (void)ignored;
                }
                due.erase(due.begin());
            }
        }
    }

    std::string Seen() const {
        std::lock_guard<std::mutex> hold(Lock);
        return Output;
    }

    // Waits up to `limit` for `ready` of the output so far.
    bool AwaitOutput(const std::function<bool(const std::string&)>& ready,
                     std::chrono::milliseconds limit = 15s) const {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (ready(Seen())) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Raw, once the program has written anything: typed ahead after that,
    // Enter stays CR.
    void TypeOnceRaw(std::string_view keys) const {
        AwaitOutput([](const std::string& seen) { return !seen.empty(); });
        Type(keys);
    }

    void Type(std::string_view keys) const {
        ssize_t ignored = write(Master, keys.data(), keys.size());
        (void)ignored;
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
        SmallTerminal terminal({.Read = false});
        ASSERT_GT(terminal.Pid, 0);
        ASSERT_EQ(terminal.StatusWithin(1500ms), -1) << "the program did not wait for the terminal";
        auto start = Clock::now();
        kill(terminal.Pid, signal);
        EXPECT_EQ(terminal.StatusWithin(5s), 255);
        EXPECT_LT(Clock::now() - start, limit);
    }
}

// Started in the background where no shell will continue it, the program
// waits for the terminal without touching it; an ending signal ends the
// wait within 100 ms.
TEST(InTheBackground, EndingSignalsEndTheWaitForTheTerminal) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        SmallTerminal terminal({.Background = true});
        ASSERT_GT(terminal.Pid, 0);
        ASSERT_EQ(terminal.StatusWithin(500ms), -1) << "the program did not wait";
        EXPECT_EQ(terminal.Seen(), "") << "written to from the background";
        auto start = Clock::now();
        kill(terminal.Pid, signal);
        EXPECT_EQ(terminal.StatusWithin(5s), 255);
        EXPECT_LT(Clock::now() - start, 100ms);
        EXPECT_EQ(terminal.Seen(), "");
    }
}

struct ExitWaitCase {
    const char* What;
    int Signal;       // sent during the wait, or
    std::string Keys; // typed then
    bool ShowsBreak;  // "^C" after the closing frame
};

void PrintTo(const ExitWaitCase& c, std::ostream* out) {
    *out << c.What;
}

// The title's key, a handle and Enter for every field.
std::string TypedAhead() {
    return " Quill" + std::string(27, '\r');
}

std::string WrittenFile() {
    std::vector<std::string> answers(27);
    answers[0] = "Quill";
    return ExpectedApplicationFile(answers);
}

class TheExitsAnswerWait : public ::testing::TestWithParam<ExitWaitCase> {};

// A whole run, typed ahead, behind a link whose answers take 200 ms; the
// terminal stops answering once the closing picture comes, so that at the
// end the program waits for answers (for twice the round trip and more).
// What comes during that wait ends it within 100 ms, korvid.app written.
TEST_P(TheExitsAnswerWait, EndsWithin100MsOfASignalOrTheBreakKey) {
    TestDirectory dir;
    SmallTerminal terminal({.Directory = dir.Path.string()});
    ASSERT_GT(terminal.Pid, 0);
    terminal.TypeOnceRaw(TypedAhead());
    constexpr std::string_view Closing = "Send your app to Vexhound,";
    ASSERT_TRUE(terminal.AwaitOutput([&](const std::string& seen) {
        return seen.find(Closing) != std::string::npos;
    })) << terminal.Seen();
    terminal.Answering = false;
    // The cursor shown again after the closing fade: the last frame, after
    // which the program waits for the answers.
    auto lastFrameAt = [&](const std::string& seen) {
        std::size_t closing = seen.find(Closing);
        return closing == std::string::npos ? std::string::npos : seen.find("\x1b[?25h", closing);
    };
    ASSERT_TRUE(terminal.AwaitOutput([&](const std::string& seen) {
        return lastFrameAt(seen) != std::string::npos;
    })) << terminal.Seen();
    auto start = Clock::now();
    if (GetParam().Signal != 0) {
        kill(terminal.Pid, GetParam().Signal);
    } else {
        terminal.Type(GetParam().Keys);
    }
    EXPECT_EQ(terminal.StatusWithin(5s), 255);
    EXPECT_LT(Clock::now() - start, 100ms);
    std::string end = terminal.Seen().substr(lastFrameAt(terminal.Seen()));
    EXPECT_EQ(end.find("^C") != std::string::npos, GetParam().ShowsBreak) << end;
    EXPECT_EQ(dir.Read("korvid.app"), WrittenFile());
}

INSTANTIATE_TEST_SUITE_P(Ways, TheExitsAnswerWait,
                         ::testing::Values(ExitWaitCase{"SIGHUP", SIGHUP, "", false},
                                           ExitWaitCase{"SIGTERM", SIGTERM, "", true},
                                           ExitWaitCase{"the break key", 0, "\x1c", true}),
                         [](const ::testing::TestParamInfo<ExitWaitCase>& info) {
                             std::string name = info.param.What;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A stop gives the terminal back once the answers still out are in, or
// the round trips say they are not coming: a hangup during that wait ends
// the run within 100 ms (the terminal given back as it goes), without the
// stop.
TEST(TheStopsAnswerWait, EndsWithin100MsOfAHangup) {
    SmallTerminal terminal({});
    ASSERT_GT(terminal.Pid, 0);
    ASSERT_TRUE(terminal.AwaitOutput([](const std::string& seen) { return !seen.empty(); }));
    std::this_thread::sleep_for(300ms); // answers heard: the link's round trip is known
    terminal.Answering = false;
    // A frame whose question is left unanswered: whenever the pace lets it
    // go, the stop has an answer to wait for.
    std::size_t silentFrom = terminal.Seen().size();
    ASSERT_TRUE(terminal.AwaitOutput([&](const std::string& seen) {
        return seen.find("\x1b[5n", silentFrom) != std::string::npos;
    })) << "no question after the answers stopped";
    constexpr std::string_view EndModes = "\x1b[?1036l";
    kill(terminal.Pid, SIGTSTP);
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(terminal.Seen().find(EndModes), std::string::npos) << "not waiting for the answers";
    auto start = Clock::now();
    kill(terminal.Pid, SIGHUP);
    EXPECT_EQ(terminal.StatusWithin(5s), 255);
    EXPECT_LT(Clock::now() - start, 100ms);
    EXPECT_TRUE(terminal.AwaitOutput(
        [&](const std::string& seen) { return seen.find(EndModes) != std::string::npos; }, 1s))
        << "the modes not given back";
}

// Without the signal the same wait runs its course: the test above would
// pass for a program that waits for nothing.
TEST(TheExitsAnswerWait, IsThereWithoutASignal) {
    TestDirectory dir;
    SmallTerminal terminal({.Directory = dir.Path.string()});
    ASSERT_GT(terminal.Pid, 0);
    terminal.TypeOnceRaw(TypedAhead());
    ASSERT_TRUE(terminal.AwaitOutput([&](const std::string& seen) {
        return seen.find("Send your app to Vexhound,") != std::string::npos;
    }));
    terminal.Answering = false;
    ASSERT_TRUE(terminal.AwaitOutput([&](const std::string& seen) {
        std::size_t closing = seen.find("Send your app to Vexhound,");
        return seen.find("\x1b[?25h", closing) != std::string::npos;
    }));
    auto start = Clock::now();
    EXPECT_EQ(terminal.StatusWithin(10s), 0);
    EXPECT_GT(Clock::now() - start, 400ms);
    EXPECT_EQ(dir.Read("korvid.app"), WrittenFile());
}

// The output without its OSC strings, whose BEL ends the string and rings
// nothing.
std::string WithoutOscStrings(const std::string& seen) {
    std::string kept;
    for (std::size_t at = 0; at < seen.size();) {
        if (seen.compare(at, 2, "\x1b]") != 0) {
            kept += seen[at++];
            continue;
        }
        std::size_t end = seen.find_first_of("\a\x1b", at + 2);
        if (end == std::string::npos) {
            break;
        }
        at = end + (seen[end] == '\a' ? 1 : 2);
    }
    return kept;
}

// Bytes the program writes of its own accord while it is writing a frame go
// after the frame, whole: here the one beep for the lot of a full key queue,
// which comes while the terminal takes no output and the program waits to
// write the rest of a fade's frame. Left arrows in an empty field do nothing
// else that beeps.
TEST(AFullKeyQueuesBeep, ComesAfterTheFrameBeingWritten) {
    SmallTerminal terminal({.AnswerDelay = 0ms});
    ASSERT_GT(terminal.Pid, 0);
    ASSERT_TRUE(terminal.AwaitOutput(
        [](const std::string& seen) { return seen.find("Appgen coded by") != std::string::npos; }));
    terminal.Paused = true;
    std::string lefts;
    for (int i = 0; i < 17000; ++i) {
        lefts += "\x1b[D";
    }
    terminal.Type(" ");
    std::this_thread::sleep_for(2s); // the fades' frames fill the terminal's buffer
    std::thread typist([&] { terminal.Type(lefts); });
    std::this_thread::sleep_for(500ms);
    terminal.Paused = false;
    typist.join();
    ASSERT_TRUE(terminal.AwaitOutput(
        [](const std::string& seen) {
            return WithoutOscStrings(seen).find('\a') != std::string::npos;
        },
        10s))
        << "no beep";
    std::this_thread::sleep_for(500ms);
    const std::string seen = WithoutOscStrings(terminal.Seen());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\a'), 1);
    std::size_t bell = seen.find('\a');
    std::size_t opened = seen.rfind("\x1b[?2026h", bell);
    std::size_t closed = seen.rfind("\x1b[?2026l", bell);
    ASSERT_NE(opened, std::string::npos);
    EXPECT_TRUE(closed != std::string::npos && closed > opened)
        << "the beep inside a frame, " << bell - opened << " bytes after its start";
    // The last sequence before it ended: a CSI with its final byte.
    std::string last = seen.substr(seen.rfind('\x1b', bell), bell - seen.rfind('\x1b', bell));
    EXPECT_TRUE(last.size() > 2 && last[1] == '[' &&
                std::any_of(last.begin() + 2, last.end(), [](char c) { return c >= 0x40; }))
        << "the beep inside a sequence";
}

} // namespace
