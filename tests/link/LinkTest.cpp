// The real program used over slow links, through the link simulator: a user
// who waits for each screen, a whole form typed over a slow link, a
// terminal that never answers, and the program behind a real sshd. Each
// link case runs beside the others and beside the local link, which is the
// reference for the settle times and for when the screen changes.
#include "MissingProgram.h"
#include "console/terminal/LinkPace.h"
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/TestDirectory.h"

#include "Analysis.h"
#include "Relay.h"
#include "SettledScreens.h"
#include "SshServer.h"
#include "UserSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

const std::string Binary = KORVID_BINARY;
constexpr std::int64_t Ms = 1'000'000;
// Over a second, the longest stretch of a fade with nothing to see.
constexpr std::int64_t SettledNs = 1200 * Ms;
constexpr int FadeFramesLocally = 128;

SessionRun RunOver(const LinkShape& link, bool answers = true) {
    SessionSetup setup;
    setup.Program = Binary;
    setup.Link = link;
    setup.TerminalAnswers = answers;
    setup.SettledNs = SettledNs;
    return RunWaitingUser(setup);
}

struct LinkCase {
    LinkShape Link;
    int LeastFadeFrames; // besides half of what the link carries
    // Too slow for a fade's frames in 24-bit colour: their middle steps go
    // in the 256-colour set.
    bool ApproximateSteps;
};

// Quick enough for every test run; the benchmarks have the slowest links.
const std::vector<LinkCase> LinkCases = {
    {{"1 Mbit/s, 30 ms", 1'000'000, 30 * Ms}, 0, false},
    {{"256 kbit/s, 100 ms", 256'000, 100 * Ms}, 0, true},
    {{"10 Mbit/s, 300 ms", 10'000'000, 300 * Ms}, 64, false},
};

// The settled title and form look as they do locally: the last frame of
// every fade reached the terminal.
void ExpectSameSettledScreens(const SessionRun& run, const SessionRun& local) {
    for (bool title : {true, false}) {
        ScreenDifference difference =
            title ? SettledTitleDifference(run, local) : SettledFormDifference(run, local);
        EXPECT_EQ(difference.Cells, 0)
            << "cells that differ from the local screen "
            << (title ? "on the title" : "on the form") << ", the first at column "
            << difference.First % 80 + 1 << ", row " << difference.First / 80 + 1;
    }
}

// Whether any colour went as a 256-colour entry in a run in 24-bit colour.
bool SentApproximateColours(const SessionRun& run) {
    return run.Record.Output.find("8;5;") != std::string::npos;
}

// Locally a frame reaches the terminal whole within 5 ms of its first byte:
// the program writes it at once. What the machine itself adds when it is
// busy (a frame over 4 kB goes from the pseudo-terminal in two reads, the
// second after a kernel worker has run; the relay's thread may wait for the
// processor) is measured beside the local run, at the same time: a writer
// of frames as large as the largest of the fades, each in one write, at
// the fades' pace, through a relay of its own. The worst time it took for
// one of those frames to arrive whole after its first byte, in ms.
double CarryingAtOnceMs(std::int64_t forNs) {
    TestDirectory directory;
    std::ofstream(directory.File("frame"), std::ios::binary)
        << "\x1b[?2026h" << std::string(8000, 'x') << "\x1b[?2026l";
    std::string script = "end=$(($(date +%s%N) + " + std::to_string(forNs) +
                         ")); while [ $(date +%s%N) -lt $end ]; do head -c 8016 frame; "
                         "sleep 0.014; done";
    RelayOptions options;
    options.Environment = {"PATH=/usr/bin:/bin"};
    options.Directory = directory.Path.string();
    Relay relay;
    std::string report = directory.File("report");
    if (!StartRelay(relay, options, {"/bin/sh", "-c", script}, report) ||
        !FinishRelay(relay, forNs + 30'000 * Ms)) {
        return -1;
    }
    double worst = 0;
    for (const ShownFrame& frame : VisibleFrames(relay.Record, 0, NoTime)) {
        worst = std::max(worst, double(frame.Arrived - frame.Written) / Ms);
    }
    return worst;
}

TEST(OverSlowLinks, TheScreenKeepsUpAndKeysEchoWithinARoundTrip) {
    std::future<SessionRun> local = std::async(std::launch::async, [] {
        return RunOver({"local", 0, 0});
    });
    std::future<double> carrying =
        std::async(std::launch::async, [] { return CarryingAtOnceMs(8'000 * Ms); });
    std::vector<std::future<SessionRun>> runs;
    for (const LinkCase& test : LinkCases) {
        runs.push_back(std::async(std::launch::async, [&test] { return RunOver(test.Link); }));
    }
    SessionRun reference = local.get();
    ASSERT_TRUE(reference.Ok) << reference.Failure;
    LocalReference schedule = ReferenceOf(reference);
    ScreenFigures localScreen = FiguresOf(reference, schedule, {"local", 0, 0});
    EXPECT_EQ(localScreen.FadeFrames, FadeFramesLocally) << "every frame of the fades, locally";
    double machine = carrying.get();
    ASSERT_GE(machine, 0) << "the frame writer did not run";
    EXPECT_LT(localScreen.OldestScreenMs, 5 + machine)
        << "the machine took up to " << machine << " ms to carry a frame written at once";
    EXPECT_EQ(reference.Record.Leftover, "");
    EXPECT_FALSE(SentApproximateColours(reference));

    for (std::size_t i = 0; i < LinkCases.size(); ++i) {
        const LinkShape& link = LinkCases[i].Link;
        SCOPED_TRACE(link.Name);
        SessionRun run = runs[i].get();
        ASSERT_TRUE(run.Ok) << run.Failure;
        ScreenFigures screen = FiguresOf(run, schedule, link);
        double margin = RoundTripMs(link) + 300;
        EXPECT_LE(screen.OldestScreenMs, OldestScreenBoundMs(link, screen.LargestFrameBytes));
        EXPECT_LE(run.TitleSettledNs, reference.TitleSettledNs + margin * Ms);
        EXPECT_LE(run.FormSettledNs, reference.FormSettledNs + margin * Ms);
        EXPECT_GE(screen.FadeFrames, screen.CarriableFrames / 2);
        EXPECT_GE(screen.FadeFrames, LinkCases[i].LeastFadeFrames);
        for (double echo : run.EchoMs) {
            EXPECT_LE(echo, RoundTripMs(link) + 60);
        }
        EXPECT_LE(run.BurstLastEchoMs, RoundTripMs(link) + 60);
        // The break ends the program at once, but for answers still on their
        // way, which are waited for: at most about a round trip.
        const KeyTrip& breakKey = run.Record.Keys.back();
        EXPECT_LE(run.Record.ProgramExit - breakKey.Arrived, 2 * link.DelayNs + 50 * Ms);
        EXPECT_EQ(run.Record.Leftover, "") << "answers left for the shell";
        EXPECT_GT(run.Record.Answers, 0);
        EXPECT_EQ(SentApproximateColours(run), LinkCases[i].ApproximateSteps);
        ExpectSameSettledScreens(run, reference);
    }
}

// When the program wrote the byte at `offset` of its output.
std::int64_t WrittenAt(const RelayRecord& record, std::size_t offset) {
    for (const WrittenChunk& chunk : record.Written) {
        if (chunk.End > offset) {
            return chunk.Time;
        }
    }
    return -1;
}

// A terminal that never answers a status question is served as one on this
// machine: every frame, and questions only during the first second.
TEST(OverSlowLinks, ATerminalThatNeverAnswersGetsEveryFrame) {
    SessionRun run = RunOver({"local", 0, 0}, false);
    ASSERT_TRUE(run.Ok) << run.Failure;
    LocalReference schedule = ReferenceOf(run);
    EXPECT_EQ(FiguresOf(run, schedule, {"local", 0, 0}).FadeFrames, FadeFramesLocally);
    std::string_view output = run.Record.Output;
    std::size_t first = output.find(StatusQuestion);
    std::size_t last = output.rfind(StatusQuestion);
    ASSERT_NE(first, std::string::npos) << "the program asked nothing";
    // The title fades in until 1.9 s after the start: it would ask on.
    EXPECT_LE(WrittenAt(run.Record, last) - WrittenAt(run.Record, first),
              SilentTerminalNs + 300 * Ms);
    EXPECT_EQ(run.Record.Leftover, "");
}

// The answers in the form's order, each short of its field's limit: one
// field left with Esc, the others typed.
std::vector<std::string> FormAnswers() {
    std::vector<std::string> answers;
    for (int i = 0; i < 27; ++i) {
        std::string answer = "a" + std::to_string(i + 1) + " of the form";
        answer.resize(std::min<std::size_t>(answer.size(), std::size_t(FormPlaces[i].MaxLen - 1)));
        answers.push_back(i == 3 ? "" : answer);
    }
    return answers;
}

// A whole form typed quickly over a slow link, the answers of the terminal
// arriving among the keys: nothing typed is lost, none of the answers is
// taken for a key or left for the shell.
TEST(OverSlowLinks, AWholeFormTypedOverASlowLinkIsWrittenByteForByte) {
    TestDirectory directory;
    RelayOptions options;
    options.Link = {"256 kbit/s, 100 ms", 256'000, 100 * Ms};
    options.Environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "PATH=/usr/bin:/bin",
                           "HOME=" + directory.Path.string()};
    options.Directory = directory.Path.string();
    Relay relay;
    std::string report = directory.File("report");
    ASSERT_TRUE(StartRelay(relay, options, AfterExitCommand(report, 700, {Binary}), report));
    WaitForSettled(relay, SettledNs, 60'000 * Ms);
    TypeAtFarEnd(relay, " ");
    // Typed while the form still fades in, as a user who knows it would.
    auto pause = [&relay](std::int64_t ns) {
        std::int64_t until = RelayNow() + ns;
        while (RelayNow() < until && PumpRelay(relay, until)) {
        }
    };
    pause(300 * Ms);
    std::vector<std::string> answers = FormAnswers();
    for (const std::string& answer : answers) {
        if (answer.empty()) {
            TypeAtFarEnd(relay, "\x1b"); // a lone Esc: the field stays empty
        } else {
            for (char c : answer) {
                TypeAtFarEnd(relay, std::string(1, c));
                pause(8 * Ms);
            }
            TypeAtFarEnd(relay, "\r");
        }
        pause(80 * Ms);
    }
    ASSERT_TRUE(FinishRelay(relay, 60'000 * Ms));
    EXPECT_EQ(relay.Record.Status, 0);
    EXPECT_EQ(directory.Read("korvid.app"), ExpectedApplicationFile(answers));
    EXPECT_EQ(relay.Record.Leftover, "") << "answers left for the shell";
    EXPECT_GT(relay.Record.Answers, 0);
}

// The same user as above, with the program behind a real sshd: the link's
// rate and delay where the terminal reads the ssh client, so that the
// backlog builds in ssh's own buffers.
TEST(OverSsh, TheScreenKeepsUpBehindARealSshd) {
    std::string missing = MissingProgram("/usr/sbin/sshd", "openssh-server");
    for (const char* client : {"/usr/bin/ssh", "/usr/bin/ssh-keygen"}) {
        if (missing.empty()) {
            missing = MissingProgram(client, "openssh-client");
        }
    }
    if (!missing.empty()) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << missing << " (.ci/run installs it)";
        }
        GTEST_SKIP() << missing;
    }
    TestDirectory directory;
    SshServer server;
    ASSERT_TRUE(StartSshServer(server, directory.Path.string())) << server.Error;
    LinkShape link = {"1 Mbit/s, 30 ms", 1'000'000, 30 * Ms};
    std::future<SessionRun> local = std::async(std::launch::async, [] {
        return RunOver({"local", 0, 0});
    });
    SessionSetup setup;
    setup.Program = Binary;
    setup.Link = link;
    setup.DrainAtOnce = false;
    setup.SettledNs = SettledNs;
    setup.Command = [&server](const std::string& runDirectory, const std::string& report,
                              int listenMs) {
        return ProgramOverSsh(server, runDirectory, report, listenMs, Binary);
    };
    SessionRun run = RunWaitingUser(setup);
    SessionRun reference = local.get();
    StopSshServer(server);
    ASSERT_TRUE(reference.Ok) << reference.Failure;
    ASSERT_TRUE(run.Ok) << run.Failure;
    // Counted from the program's first bytes, after the ssh login.
    std::int64_t titleSettled = run.TitleSettledNs - run.FirstOutputNs;
    std::int64_t localTitle = reference.TitleSettledNs - reference.FirstOutputNs;
    double margin = RoundTripMs(link) + 300;
    EXPECT_LE(titleSettled, localTitle + margin * Ms);
    EXPECT_LE(run.FormSettledNs, reference.FormSettledNs + margin * Ms);
    for (double echo : run.EchoMs) {
        EXPECT_LE(echo, RoundTripMs(link) + 60);
    }
    EXPECT_LE(run.BurstLastEchoMs, RoundTripMs(link) + 60);
    EXPECT_EQ(run.Record.Leftover, "") << "answers left for the shell";
    EXPECT_GT(run.Record.Answers, 0);
}

} // namespace
