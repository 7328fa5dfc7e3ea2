#include "NetFigures.h"

#include "LinkFigures.h"

#include "link/SettledScreens.h"

#include "NetSession.h"
#include "UserSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr std::int64_t Ms = 1'000'000;

const std::vector<LinkShape> NetLinks = {
    {"1 Mbit/s, 30 ms", 1'000'000, 30 * Ms},
    {"256 kbit/s, 100 ms", 256'000, 100 * Ms},
    {"64 kbit/s, 150 ms", 64'000, 150 * Ms},
};

// How the user reaches the program.
struct Way {
    const char* Name;
    RemoteWay Remote;
    bool TrueColour;
    // The user's terminal keeps a palette of its own (OSC 4), as xterm,
    // VTE, kitty and most do; else it ignores OSC 4, as konsole.
    bool KeepsPalette = false;
    bool Compression = false; // ssh -C
};

const Way Ways[] = {
    {"ssh, 256 colours", RemoteWay::Ssh, false},
    {"ssh, 24-bit", RemoteWay::Ssh, true},
    {"ssh, 256 colours, a terminal with its palette", RemoteWay::Ssh, false, true},
    {"ssh, 24-bit, a terminal with its palette", RemoteWay::Ssh, true, true},
    {"ssh -C, 256 colours", RemoteWay::Ssh, false, false, true},
    {"ssh -C, 24-bit", RemoteWay::Ssh, true, false, true},
    {"mosh, 256 colours", RemoteWay::Mosh, false},
};
constexpr int WayCount = 7;
constexpr int MoshWay = 6;

// BENCH_NET_LINKS and BENCH_NET_WAYS pick some links and ways by their
// places in the lists ("2", "016"); unset, all are measured.
bool Chosen(const char* variable, std::size_t index) {
    const char* chosen = std::getenv(variable);
    if (chosen == nullptr || *chosen == '\0') {
        return true;
    }
    for (const char* at = chosen; *at != '\0'; ++at) {
        if (std::size_t(*at - '0') == index) {
            return true;
        }
    }
    return false;
}

bool WayChosen(int way) {
    return Chosen("BENCH_NET_WAYS", std::size_t(way));
}

// Each run's value, for the medians.
struct NetFigures {
    std::vector<double> TitleMs;
    std::vector<double> FormMs;
    std::vector<double> OldestMs;
    std::vector<double> OldestBeyondMs;
    std::vector<double> TitleFrameMs; // the title's last frame's own time on the link
    std::vector<double> FormFrameMs;
    std::vector<double> EchoMs;
    std::vector<double> BurstMs;
    std::vector<double> Leftover;
    std::vector<double> DifferingCells;
    std::vector<double> Bytes;
    std::vector<double> StepsPerSecond; // where the fades go by the palette
    std::vector<double> LongestStepGapMs;
    int TrueColourRuns = 0;
    int Failed = 0;
};

void AddRun(NetFigures& f, const SessionRun& run, const SessionRun& local,
            const LocalReference& reference, const LinkShape& link, const Way& way) {
    if (!run.Ok) {
        std::fprintf(stderr, "bench: a run over %s (%s) failed: %s\n", link.Name.c_str(), way.Name,
                     run.Failure.c_str());
        ++f.Failed;
        return;
    }
    f.TitleMs.push_back(double(run.TitleSettledNs) / Ms);
    f.FormMs.push_back(double(run.FormSettledNs) / Ms);
    f.EchoMs.insert(f.EchoMs.end(), run.EchoMs.begin(), run.EchoMs.end());
    f.BurstMs.push_back(run.BurstLastEchoMs);
    f.Leftover.push_back(double(run.Record.Leftover.size()));
    if (way.Remote == RemoteWay::Mosh) {
        return; // the terminal shows mosh's frames: no screen's age, no cells
    }
    ScreenFigures screen = FiguresOf(run, reference, link);
    f.OldestMs.push_back(screen.OldestScreenMs);
    f.OldestBeyondMs.push_back(screen.OldestBeyondFrameMs);
    f.TitleFrameMs.push_back(SerialisationMs(link, screen.TitleLastFrameBytes));
    f.FormFrameMs.push_back(SerialisationMs(link, screen.FormLastFrameBytes));
    f.DifferingCells.push_back(
        double(SettledTitleDifference(run, local).Cells + SettledFormDifference(run, local).Cells));
    f.Bytes.push_back(double(run.Record.Output.size()));
    f.TrueColourRuns += DrawsInDirectColour(run.Record.Output) ? 1 : 0;
    f.StepsPerSecond.push_back(screen.PaletteStepsPerSecond);
    f.LongestStepGapMs.push_back(screen.LongestStepGapMs);
}

std::string Seconds(double ms) {
    return Format("%.2f s", ms / 1000);
}

double MostOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void AddWayRows(std::vector<TableRow>& rows, const LinkShape& link, const Way& way,
                const NetFigures& f, const NetFigures& mosh, const NetFigures& local, int runs) {
    std::string name = "net " + link.Name + ", " + way.Name;
    bool ok = f.Failed == 0 && !f.TitleMs.empty();
    if (!ok) {
        rows.push_back({name + ": " + std::to_string(f.Failed) + " of " + std::to_string(runs) +
                            " runs failed",
                        "-", "-", "NO"});
        if (f.TitleMs.empty()) {
            return;
        }
    }
    double rttMs = double(2 * link.DelayNs) / Ms;
    bool isMosh = way.Remote == RemoteWay::Mosh;
    bool againstMosh = !isMosh && !way.TrueColour && !mosh.TitleMs.empty();
    for (bool title : {true, false}) {
        double value = Median(title ? f.TitleMs : f.FormMs);
        double localMs = Median(title ? local.TitleMs : local.FormMs);
        double frame = isMosh ? 0 : Median(title ? f.TitleFrameMs : f.FormFrameMs);
        double bound = localMs + rttMs + 300 + frame;
        std::string goal = Format("≤ %.2f s", bound / 1000) +
                           Format(" (local %.2f s", localMs / 1000) +
                           Format(" + RTT + 0.3 s + last frame %.2f s)", frame / 1000);
        bool met = ok && value <= bound;
        std::string measured = Seconds(value);
        if (againstMosh) {
            double moshMs = Median(title ? mosh.TitleMs : mosh.FormMs);
            measured += " (mosh " + Seconds(moshMs) + ")";
            goal += Format(", ≤ 1.1 × mosh's %.2f s", moshMs / 1000);
            met = met && value <= 1.1 * moshMs;
        }
        rows.push_back({(title ? name + ": title settled" : "  … form settled after the title key"),
                        measured, isMosh ? "-" : goal, isMosh ? "-" : Verdict(met)});
    }
    if (!isMosh) {
        double beyond = Median(f.OldestBeyondMs);
        rows.push_back({"  … oldest screen shown (less the arriving frame's own time)",
                        Seconds(Median(f.OldestMs)) + " (" + Seconds(beyond) + ")",
                        Format("≤ RTT + 0.3 s (%.2f s) beyond its frame", (rttMs + 300) / 1000),
                        Verdict(ok && beyond <= rttMs + 300)});
    }
    double echo = Median(f.EchoMs);
    double burst = Median(f.BurstMs);
    rows.push_back({"  … key echo; the last of five keys 50 ms apart",
                    Format("%.0f ms", echo) + Format(" ; %.0f ms", burst),
                    isMosh ? "-" : Format("≤ RTT + 60 ms (%.0f ms)", rttMs + 60),
                    isMosh ? "-" : Verdict(ok && echo <= rttMs + 60 && burst <= rttMs + 60)});
    if (way.KeepsPalette) {
        double steps = Median(f.StepsPerSecond);
        rows.push_back(
            {"  … the fades' palette steps reaching the terminal; the longest gap",
             Format("%.0f a second", steps) + Format(" ; %.0f ms", Median(f.LongestStepGapMs)),
             "≥ 20 a second", Verdict(ok && steps >= 20)});
    }
    double leftover = MostOf(f.Leftover);
    rows.push_back({"  … bytes left for the shell (most of any run)", Format("%.0f", leftover),
                    isMosh ? "-" : "0", isMosh ? "-" : Verdict(ok && leftover == 0)});
    if (!isMosh) {
        double cells = MostOf(f.DifferingCells);
        std::string colours = way.TrueColour ? "24-bit" : "256 colours";
        bool coloursRight =
            way.TrueColour ? f.TrueColourRuns == int(f.TitleMs.size()) : f.TrueColourRuns == 0;
        rows.push_back({"  … settled title and form: cells unlike the local run's; in " + colours,
                        Format("%.0f", cells) + (coloursRight ? "" : " (colours wrong)") +
                            Format(" ; %.0f kB written", Median(f.Bytes) / 1000),
                        "0", Verdict(ok && cells == 0 && coloursRight)});
    }
}

} // namespace

namespace {

// The figures hang on it (see LinkCongestionControl); every link's network
// has the same, as all take it from one host.
std::string CongestionControlOf(const std::vector<std::string>& controls) {
    for (const std::string& control : controls) {
        if (control == LinkCongestionControl) {
            return control;
        }
        if (!control.empty()) {
            return control + " (the host's: it allows no " + LinkCongestionControl +
                   " in a namespace)";
        }
    }
    return "unknown";
}

} // namespace

void AddNetRows(std::vector<TableRow>& rows, int runs) {
    std::string unavailable = NetRunsUnavailable();
    if (!unavailable.empty()) {
        std::fprintf(stderr, "bench: no real network here (%s): its figures are skipped\n",
                     unavailable.c_str());
        rows.push_back(
            {"real network: not measured (" + unavailable + "; needs root)", "-", "-", "-"});
        return;
    }
    bool mosh = MoshUnavailable().empty();
    std::fprintf(stderr, "bench: over %zu real networks, %d runs each way%s...\n", NetLinks.size(),
                 runs, mosh ? ", mosh beside" : " (no mosh)");
    std::string program = ProgramUnderTest();
    std::vector<SessionRun> locals;
    std::vector<SessionRun> locals256; // the settled screens of the 256-colour runs
    // And of those by the terminal's palette: in 256 colours, in 24-bit.
    std::vector<SessionRun> localsPalette;
    std::vector<std::vector<std::vector<SessionRun>>> all(
        NetLinks.size(), std::vector<std::vector<SessionRun>>(WayCount));
    std::vector<std::string> errors(NetLinks.size());
    std::vector<std::string> controls(NetLinks.size());
    std::vector<std::thread> threads;
    threads.emplace_back([&locals, &locals256, &localsPalette, &program, runs] {
        for (int r = 0; r < runs; ++r) {
            SessionSetup setup;
            setup.Program = program;
            setup.TerminalAnswersModes = true;
            locals.push_back(RunWaitingUser(setup));
        }
        SessionSetup setup;
        setup.Program = program;
        setup.TerminalAnswersModes = true;
        setup.TrueColour = false;
        locals256.push_back(RunWaitingUser(setup));
        setup.TerminalKeepsPalette = true;
        localsPalette.push_back(RunWaitingUser(setup));
        setup.TrueColour = true;
        localsPalette.push_back(RunWaitingUser(setup));
    });
    for (std::size_t l = 0; l < NetLinks.size(); ++l) {
        if (!Chosen("BENCH_NET_LINKS", l)) {
            continue;
        }
        threads.emplace_back([&all, &errors, &controls, &program, runs, l, mosh] {
            NetServersGuard guard;
            if (!StartNetServers(guard.Servers, NetLinks[l])) {
                errors[l] = guard.Servers.Error;
                return;
            }
            controls[l] = guard.Servers.Network.CongestionControl;
            for (int r = 0; r < runs; ++r) {
                for (int w = 0; w < WayCount; ++w) {
                    if ((w == MoshWay && !mosh) || !WayChosen(w)) {
                        continue;
                    }
                    NetSetup setup;
                    setup.Program = program;
                    setup.Way = Ways[w].Remote;
                    setup.TrueColour = Ways[w].TrueColour;
                    setup.KeepsPalette = Ways[w].KeepsPalette;
                    setup.Compression = Ways[w].Compression;
                    all[l][std::size_t(w)].push_back(
                        RunOverNetwork(guard.Servers, NetLinks[l], setup));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const SessionRun* local = nullptr;
    NetFigures localFigures;
    for (const SessionRun& run : locals) {
        if (run.Ok) {
            local = local == nullptr ? &run : local;
            localFigures.TitleMs.push_back(double(run.TitleSettledNs - run.FirstOutputNs) / Ms);
            localFigures.FormMs.push_back(double(run.FormSettledNs) / Ms);
        }
    }
    if (local == nullptr || !locals256[0].Ok || !localsPalette[0].Ok || !localsPalette[1].Ok) {
        rows.push_back({"real network: the local runs failed", "-", "-", "NO"});
        return;
    }
    LocalReference reference = ReferenceOf(*local);
    rows.push_back({"net: TCP's congestion control in the links' namespaces",
                    CongestionControlOf(controls), "-", "-"});
    rows.push_back(
        {"net local: title settled; form settled",
         Seconds(Median(localFigures.TitleMs)) + " ; " + Seconds(Median(localFigures.FormMs)), "-",
         "-"});
    for (std::size_t l = 0; l < NetLinks.size(); ++l) {
        if (!Chosen("BENCH_NET_LINKS", l)) {
            continue;
        }
        if (!errors[l].empty()) {
            rows.push_back(
                {"net " + NetLinks[l].Name + ": no network (" + errors[l] + ")", "-", "-", "NO"});
            continue;
        }
        std::vector<NetFigures> figures(WayCount);
        for (int w = 0; w < WayCount; ++w) {
            for (const SessionRun& run : all[l][std::size_t(w)]) {
                const SessionRun& settled = Ways[w].KeepsPalette
                                                ? localsPalette[Ways[w].TrueColour ? 1 : 0]
                                            : Ways[w].TrueColour ? *local
                                                                 : locals256[0];
                AddRun(figures[std::size_t(w)], run, settled, reference, NetLinks[l], Ways[w]);
            }
        }
        for (int w = 0; w < WayCount; ++w) {
            if (!WayChosen(w)) {
                continue;
            }
            if (w == MoshWay && !mosh) {
                rows.push_back(
                    {"net " + NetLinks[l].Name + ", mosh: not measured (no mosh)", "-", "-", "-"});
                continue;
            }
            AddWayRows(rows, NetLinks[l], Ways[w], figures[std::size_t(w)],
                       figures[std::size_t(MoshWay)], localFigures, runs);
        }
    }
}
