// The real program over a real network: two network namespaces of the
// test's own joined by a shaped VDE wire (wirefilter), Debian's sshd in
// one, the ssh client in the other on a terminal that reads as fast as a
// terminal does and answers as xterm (see tools/linksim/NetSession.h). A
// user who waits for each screen, in 256 colours (Debian's sshd as
// installed, which passes no COLORTERM) and in 24-bit colour (COLORTERM
// sent and accepted); and the break key pressed while a fade's frames
// are still on their way, after which nothing may reach the shell.
// Needs root and the packages .ci/run installs; skipped without them
// (failed under CI).
#include "e2e/TestDirectory.h"

#include "Commands.h"
#include "NetSession.h"
#include "Relay.h"
#include "SettledScreens.h"
#include "UserSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <ostream>
#include <string>

namespace {

const std::string Binary = KORVID_BINARY;
constexpr std::int64_t Ms = 1'000'000;
// Over a second, the longest stretch of a fade with nothing to see.
constexpr std::int64_t SettledNs = 1200 * Ms;

bool SkipWithoutNetwork() {
    std::string why = NetRunsUnavailable();
    if (why.empty()) {
        return false;
    }
    if (std::getenv("CI") != nullptr) {
        ADD_FAILURE() << "no real network: " << why << " (.ci/run installs the packages)";
    }
    return true;
}

struct NetCase {
    LinkShape Link;
    bool TrueColour;
    // The terminal keeps a palette of its own: the fades go by it.
    bool KeepsPalette = false;
    // How soon each screen settles and how old it gets are held to the
    // goals; at 64 kbit/s they are measured (make bench), and a picture's
    // time on the link is most of them.
    bool ScreenAgeGoals = true;
};

SessionRun RunLocally(const NetCase& test) {
    SessionSetup setup;
    setup.Program = Binary;
    setup.SettledNs = SettledNs;
    setup.TerminalAnswersModes = true;
    setup.TerminalKeepsPalette = test.KeepsPalette;
    setup.TrueColour = test.TrueColour;
    return RunWaitingUser(setup);
}

void PrintTo(const NetCase& test, std::ostream* out) {
    *out << test.Link.Name << (test.TrueColour ? ", 24-bit" : ", 256 colours")
         << (test.KeepsPalette ? ", the terminal's palette" : "");
}

std::string CaseName(const testing::TestParamInfo<NetCase>& info) {
    std::string name = std::to_string(info.param.Link.BitsPerSecond / 1000) + "kbit_" +
                       std::to_string(info.param.Link.DelayNs / Ms) + "ms_";
    return name + (info.param.TrueColour ? "24bit" : "256colours") +
           (info.param.KeepsPalette ? "_palette" : "");
}

class OverARealNetwork : public testing::TestWithParam<NetCase> {};

// The goals: each screen settles within a round trip and 0.3 s of the
// local run, besides its last frame's own time on the link; the screen is
// never older than a round trip and 0.3 s beyond the arriving frame's own
// time and the largest frame's ahead of it; keys echo within a
// round trip and 60 ms; the settled screens are the local run's, cell for
// cell; the colours are those that reached the server; nothing is left
// for the shell. Where the terminal keeps a palette, the fades are seen
// as fades on every link (20 steps a second and more) and the palette is
// as it was after the run.
TEST_P(OverARealNetwork, TheScreenKeepsUpAndNothingIsLeftForTheShell) {
    if (SkipWithoutNetwork()) {
        GTEST_SKIP() << NetRunsUnavailable();
    }
    const NetCase& test = GetParam();
    const LinkShape& link = test.Link;
    std::future<SessionRun> localRun = std::async(std::launch::async, RunLocally, test);
    NetServersGuard guard;
    ASSERT_TRUE(StartNetServers(guard.Servers, link)) << guard.Servers.Error;
    NetSetup setup;
    setup.Program = Binary;
    setup.TrueColour = test.TrueColour;
    setup.KeepsPalette = test.KeepsPalette;
    setup.SettledNs = SettledNs;
    SessionRun run = RunOverNetwork(guard.Servers, link, setup);
    SessionRun local = localRun.get();
    ASSERT_TRUE(local.Ok) << local.Failure;
    ASSERT_TRUE(run.Ok) << run.Failure;

    LocalReference reference = ReferenceOf(local);
    ScreenFigures screen = FiguresOf(run, reference, link);
    double margin = RoundTripMs(link) + 300;
    double localTitleMs = double(local.TitleSettledNs - local.FirstOutputNs) / Ms;
    if (test.ScreenAgeGoals) {
        EXPECT_LE(double(run.TitleSettledNs) / Ms,
                  localTitleMs + margin + SerialisationMs(link, screen.TitleLastFrameBytes));
        EXPECT_LE(double(run.FormSettledNs) / Ms,
                  double(local.FormSettledNs) / Ms + margin +
                      SerialisationMs(link, screen.FormLastFrameBytes));
        // A frame may go while a round trip's worth and one frame are out:
        // the one arriving may have had the largest before it.
        EXPECT_LE(screen.OldestBeyondFrameMs,
                  margin + SerialisationMs(link, screen.LargestFrameBytes))
            << "oldest screen " << screen.OldestScreenMs << " ms";
    }
    for (double echo : run.EchoMs) {
        EXPECT_LE(echo, RoundTripMs(link) + 60);
    }
    EXPECT_LE(run.BurstLastEchoMs, RoundTripMs(link) + 60);
    EXPECT_EQ(run.Record.Leftover, "") << "answers left for the shell";
    EXPECT_GT(run.Record.Answers, 0);
    // Where the palette holds the pictures are drawn in its entries; the
    // program leaves it for the last frames, which go in the colours that
    // reached the server.
    EXPECT_EQ(DrawsInDirectColour(run.Record.Output), test.TrueColour)
        << "24-bit colours only where COLORTERM reached the server";
    EXPECT_EQ(screen.PaletteSteps > 0, test.KeepsPalette) << "fades by the terminal's palette";
    if (test.KeepsPalette) {
        // The fades are seen as fades, not as a jump, even where a frame
        // of cells would take a large part of a fade.
        EXPECT_GE(screen.PaletteStepsPerSecond, 20)
            << screen.PaletteSteps << " steps, the longest gap " << screen.LongestStepGapMs
            << " ms";
        EXPECT_TRUE(run.PaletteAsFound) << "the terminal's palette not given back";
    }
    EXPECT_EQ(SettledTitleDifference(run, local).Cells, 0) << "cells unlike the local title";
    EXPECT_EQ(SettledFormDifference(run, local).Cells, 0) << "cells unlike the local form";
}

INSTANTIATE_TEST_SUITE_P(
    Links, OverARealNetwork,
    testing::Values(NetCase{{"1 Mbit/s, 30 ms", 1'000'000, 30 * Ms}, false},
                    NetCase{{"1 Mbit/s, 30 ms", 1'000'000, 30 * Ms}, true},
                    NetCase{{"256 kbit/s, 100 ms", 256'000, 100 * Ms}, false},
                    NetCase{{"256 kbit/s, 100 ms", 256'000, 100 * Ms}, true},
                    NetCase{{"256 kbit/s, 100 ms", 256'000, 100 * Ms}, true, true},
                    NetCase{{"64 kbit/s, 150 ms", 64'000, 150 * Ms}, true, true, false}),
    CaseName);

// The break key in the middle of the title's fade in 24-bit colour on the
// slowest link, while a backlog of frames may still be on its way: the
// program waits for the answers still out, and no more than the link has
// shown it needs; what reaches the terminal after it is nothing.
TEST(OverARealNetworkAtExit, TheBreakKeyDuringAFadeLeavesNothingForTheShell) {
    if (SkipWithoutNetwork()) {
        GTEST_SKIP() << NetRunsUnavailable();
    }
    LinkShape link = {"64 kbit/s, 150 ms", 64'000, 150 * Ms};
    NetServersGuard guard;
    ASSERT_TRUE(StartNetServers(guard.Servers, link)) << guard.Servers.Error;
    TestDirectory directory;
    RelayOptions options;
    options.TerminalAnswersModes = true;
    options.Environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "PATH=/usr/bin:/bin",
                           "HOME=" + directory.Path.string()};
    options.Directory = directory.Path.string();
    std::string report = directory.File("report");
    std::string remote = "cd " + QuoteForShell(directory.Path.string()) + " && exec";
    for (const std::string& word : AfterExitCommand(report, 3000, {Binary})) {
        remote += " " + QuoteForShell(word);
    }
    Relay relay;
    ASSERT_TRUE(StartRelay(relay, options,
                           SshCommandFrom(guard.Servers.ColourTerm,
                                          guard.Servers.Network.ClientNamespace, true, remote),
                           report));
    WaitForFirstVisible(relay, 30'000 * Ms);
    std::int64_t fading = RelayNow() + 1000 * Ms;
    while (RelayNow() < fading && PumpRelay(relay, fading)) {
    }
    TypeAtFarEnd(relay, "\x1c"); // Ctrl+\, the break key
    ASSERT_TRUE(FinishRelay(relay, 120'000 * Ms));
    EXPECT_EQ(relay.Record.Status, 255);
    EXPECT_EQ(relay.Record.Leftover, "") << "answers left for the shell";
}

std::string FirstLineOf(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string HostSetting(const char* name) {
    std::ifstream file(std::string("/proc/sys/net/ipv4/") + name);
    std::string line;
    std::getline(file, line);
    return line;
}

// Both namespaces run the congestion control a Debian server does where
// the host lets a namespace choose it, and otherwise the host's; the
// network says which, as the figures measured on it hang on it.
TEST(ARealNetwork, RunsTheCongestionControlOfADebianServerWhereTheHostAllowsIt) {
    if (SkipWithoutNetwork()) {
        GTEST_SKIP() << NetRunsUnavailable();
    }
    std::string allowed = " " + HostSetting("tcp_allowed_congestion_control") + " ";
    bool choosable =
        allowed.find(std::string(" ") + LinkCongestionControl + " ") != std::string::npos;
    std::string expected =
        choosable ? LinkCongestionControl : HostSetting("tcp_congestion_control");
    NetworkGuard guard;
    ASSERT_TRUE(StartNetwork(guard.Network, {"1 Mbit/s, 30 ms", 1'000'000, 30 * Ms}))
        << guard.Network.Error;
    EXPECT_EQ(guard.Network.CongestionControl, expected) << "allowed:" << allowed;
    for (const std::string& side : {guard.Network.ServerNamespace, guard.Network.ClientNamespace}) {
        std::string control;
        RunCommandFor(InNamespace(side, {"/bin/cat", "/proc/sys/net/ipv4/tcp_congestion_control"}),
                      control);
        EXPECT_EQ(FirstLineOf(control), expected) << side;
    }
}

} // namespace
