// Nothing the program waits for holds up the break key or the ending
// signals: waiting for a key, a fade, a korvid.app that is a FIFO (never
// waited for), a terminal that takes no output, a job in the background
// waiting for the terminal, and the waits for the terminal's last answers
// at the end and before a stop.
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/OwnTerminal.h"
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

// A hangup ends the program at once. A break (SIGTERM) gives the output up;
// the fade goes on at the VGA's pace without waiting for the terminal, and
// the break acts at the title's key read, as it does during any fade.
TEST(StalledTerminal, EndingSignalsAreNotHeldUp) {
    const std::pair<int, std::chrono::milliseconds> cases[] = {{SIGHUP, 100ms}, {SIGTERM, 2500ms}};
    for (const auto& [signal, limit] : cases) {
        SCOPED_TRACE(sigabbrev_np(signal));
        OwnTerminal terminal({.Read = false});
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
        OwnTerminal terminal({.Background = true});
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
    OwnTerminal terminal({.Directory = dir.Path.string()});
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
    OwnTerminal terminal({});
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
    OwnTerminal terminal({.Directory = dir.Path.string()});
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
    OwnTerminal terminal({.AnswerDelay = 0ms});
    ASSERT_GT(terminal.Pid, 0);
    ASSERT_TRUE(terminal.AwaitOutput(
        [](const std::string& seen) { return seen.find("Appgen coded by") != std::string::npos; }));
    terminal.Busy = true;
    std::string lefts;
    for (int i = 0; i < 17000; ++i) {
        lefts += "\x1b[D";
    }
    terminal.Type(" ");
    std::this_thread::sleep_for(2s); // the fades' frames fill the terminal's buffer
    std::thread typist([&] { terminal.Type(lefts); });
    std::this_thread::sleep_for(500ms);
    terminal.Busy = false;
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
