#include "LinkFigures.h"

#include "SshServer.h"
#include "UserSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr std::int64_t Ms = 1'000'000;

struct BenchLink {
    LinkShape Link;
    // Behind a real sshd on 127.0.0.1, the link where the terminal reads the
    // ssh client: the backlog builds in ssh's buffers, and only what reaches
    // the terminal is seen, so no screen's age.
    bool Ssh = false;
};

const std::vector<BenchLink> AllLinks = {
    {{"local", 0, 0}},
    {{"10 Mbit/s, 100 ms", 10'000'000, 100 * Ms}},
    {{"1 Mbit/s, 30 ms", 1'000'000, 30 * Ms}},
    {{"256 kbit/s, 100 ms", 256'000, 100 * Ms}},
    {{"64 kbit/s, 150 ms", 64'000, 150 * Ms}},
    {{"ssh, 1 Mbit/s, 30 ms", 1'000'000, 30 * Ms}, true},
    {{"ssh, 256 kbit/s, 100 ms", 256'000, 100 * Ms}, true},
};

// BENCH_LINKS picks some of them by their places in the list ("0,3"); the
// local link, the reference for the others, is always measured.
std::vector<BenchLink> ChosenLinks() {
    const char* chosen = std::getenv("BENCH_LINKS");
    if (chosen == nullptr || *chosen == '\0') {
        return AllLinks;
    }
    std::vector<BenchLink> links = {AllLinks[0]};
    for (const char* at = chosen; *at != '\0'; ++at) {
        std::size_t index = std::size_t(*at - '0');
        if (index > 0 && index < AllLinks.size()) {
            links.push_back(AllLinks[index]);
        }
    }
    return links;
}

const std::vector<BenchLink> Links = ChosenLinks();

bool SshWanted() {
    return std::any_of(Links.begin(), Links.end(), [](const BenchLink& l) { return l.Ssh; });
}

// The figures of one build on one link, each run's value for the medians.
struct LinkFigures {
    std::vector<double> OldestScreenMs;
    std::vector<double> LargestFrameBytes;
    std::vector<double> FrameBytes; // the local fades' mean
    std::vector<double> TitleSettledMs;
    std::vector<double> FormSettledMs;
    std::vector<double> FadeFrames;
    std::vector<double> CarriableFrames;
    std::vector<double> EchoMs;
    std::vector<double> BurstEchoMs;
    std::vector<double> BreakMs;
    std::vector<double> LeftoverBytes;
    std::vector<double> Bytes;
    int Failed = 0;
};

std::int64_t Rtt(const LinkShape& link) {
    return 2 * link.DelayNs;
}

void AddFigures(LinkFigures& figures, const SessionRun& run, const LocalReference& reference,
                const BenchLink& benchLink) {
    const LinkShape& link = benchLink.Link;
    if (!run.Ok) {
        std::fprintf(stderr, "bench: a run over %s failed (%s)\n", link.Name.c_str(),
                     run.Failure.c_str());
        ++figures.Failed;
        return;
    }
    const RelayRecord& record = run.Record;
    ScreenFigures screen = FiguresOf(run, reference, link);
    figures.OldestScreenMs.push_back(screen.OldestScreenMs);
    figures.LargestFrameBytes.push_back(screen.LargestFrameBytes);
    // Behind ssh, from the program's first bytes: the login is not its time.
    std::int64_t login = benchLink.Ssh ? run.FirstOutputNs - link.DelayNs : 0;
    figures.TitleSettledMs.push_back(double(run.TitleSettledNs - login) / Ms);
    figures.FormSettledMs.push_back(double(run.FormSettledNs) / Ms);
    figures.FadeFrames.push_back(screen.FadeFrames);
    figures.CarriableFrames.push_back(screen.CarriableFrames);
    figures.FrameBytes.push_back(reference.FrameBytes);
    figures.EchoMs.insert(figures.EchoMs.end(), run.EchoMs.begin(), run.EchoMs.end());
    figures.BurstEchoMs.push_back(run.BurstLastEchoMs);
    const KeyTrip& breakKey = record.Keys.back();
    figures.BreakMs.push_back(double(record.ProgramExit - breakKey.Arrived) / Ms);
    figures.LeftoverBytes.push_back(double(record.Leftover.size()));
    figures.Bytes.push_back(double(record.Output.size()));
}

const char* BaselineProgram() {
    const char* chosen = std::getenv("BENCH_BASELINE_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : nullptr;
}

// Every run of one build on every link: the links side by side in threads,
// each link's runs one after another.
std::vector<std::vector<SessionRun>> RunAllLinks(const std::string& program, int runs,
                                                 const SshServer* server) {
    std::vector<std::vector<SessionRun>> all(Links.size());
    std::vector<std::thread> threads;
    for (std::size_t l = 0; l < Links.size(); ++l) {
        if (Links[l].Ssh && server == nullptr) {
            continue;
        }
        threads.emplace_back([&all, &program, runs, l, server] {
            for (int r = 0; r < runs; ++r) {
                SessionSetup setup;
                setup.Program = program;
                setup.Link = Links[l].Link;
                if (Links[l].Ssh) {
                    setup.DrainAtOnce = false;
                    setup.Command = [server, &program](const std::string& directory,
                                                       const std::string& report, int listenMs) {
                        return ProgramOverSsh(*server, directory, report, listenMs, program);
                    };
                }
                all[l].push_back(RunWaitingUser(setup));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return all;
}

std::vector<LinkFigures> FiguresOfAll(const std::vector<std::vector<SessionRun>>& all) {
    std::vector<LinkFigures> figures(Links.size());
    const SessionRun* local = nullptr;
    for (const SessionRun& run : all[0]) {
        if (run.Ok && local == nullptr) {
            local = &run;
        }
    }
    if (local == nullptr) {
        for (LinkFigures& f : figures) {
            f.Failed = int(all[0].size());
        }
        return figures;
    }
    LocalReference reference = ReferenceOf(*local);
    for (std::size_t l = 0; l < Links.size(); ++l) {
        for (const SessionRun& run : all[l]) {
            AddFigures(figures[l], run, reference, Links[l]);
        }
    }
    return figures;
}

std::string Seconds(double ms) {
    return Format("%.2f s", ms / 1000);
}

std::string Pair(const std::string& after, const std::string& before) {
    return before.empty() ? after : after + " (before: " + before + ")";
}

std::string FailedNote(int failed) {
    return failed > 0 ? " (" + std::to_string(failed) + " runs failed)" : "";
}

void AddRowsOfLink(std::vector<TableRow>& rows, std::size_t l, const LinkFigures& f,
                   const LinkFigures* before, const LinkFigures& local) {
    const LinkShape& link = Links[l].Link;
    bool ssh = Links[l].Ssh;
    bool slowest = link.BitsPerSecond > 0 && link.BitsPerSecond < 256'000;
    double marginMs = double(Rtt(link)) / Ms + (slowest ? 1500 : 300);
    std::string marginText = slowest ? "RTT + 1.5 s" : "RTT + 0.3 s";
    auto was = [before](auto pick, auto show) {
        return before != nullptr ? show(Median(pick(*before))) : std::string();
    };
    std::string name = "link " + link.Name + ": ";
    bool ok = f.Failed == 0 && !f.OldestScreenMs.empty();

    double oldest = Median(f.OldestScreenMs);
    std::string floor;
    if (link.BitsPerSecond > 0) {
        // The screen goes out of date while the next frame is still on its
        // way: where every frame is as large as the largest, its time on the
        // link, twice, and the delay (the 256-colour steps of a fade come
        // below it, the exact frame after them being the largest).
        double largest = Median(f.LargestFrameBytes);
        double floorMs = 2 * SerialisationMs(link, largest) + double(link.DelayNs) / Ms;
        floor = Format("; largest frame %.1f kB, ", largest / 1000) +
                Format("two of them and the delay %.2f s", floorMs / 1000);
    }
    if (ssh) {
        rows.push_back({name + "(no screen's age: only what reaches the terminal is seen)",
                        FailedNote(f.Failed), "-", "-"});
    } else {
        rows.push_back({name + "oldest screen the user sees",
                        Pair(Seconds(oldest) + floor,
                             was([](const LinkFigures& x) { return x.OldestScreenMs; }, Seconds)) +
                            FailedNote(f.Failed),
                        "≤ " + marginText, Verdict(ok && oldest <= marginMs)});
    }
    if (link.BitsPerSecond == 0) {
        double bytes = Median(f.FrameBytes);
        std::string goal = "-";
        std::string met = "-";
        std::string beforeText;
        if (before != nullptr && !before->FrameBytes.empty()) {
            double beforeBytes = Median(before->FrameBytes);
            beforeText = Format("%.0f B", beforeBytes);
            goal = "within 1 % of before";
            met = Verdict(ok && std::fabs(bytes / beforeBytes - 1) <= 0.01);
            beforeText += Format(", %+.2f %%", 100 * (bytes / beforeBytes - 1));
        }
        rows.push_back({"  … bytes per frame of the title → form fades",
                        Pair(Format("%.0f B", bytes), beforeText), goal, met});
    }
    double title = Median(f.TitleSettledMs);
    double localTitle = Median(local.TitleSettledMs);
    rows.push_back(
        {"  … title settled after start",
         Pair(Seconds(title), was([](const LinkFigures& x) { return x.TitleSettledMs; }, Seconds)),
         "local " + Seconds(localTitle) + " + " + marginText,
         Verdict(ok && title <= localTitle + marginMs)});
    double form = Median(f.FormSettledMs);
    double localForm = Median(local.FormSettledMs);
    rows.push_back(
        {"  … form settled after the title key",
         Pair(Seconds(form), was([](const LinkFigures& x) { return x.FormSettledMs; }, Seconds)),
         "local " + Seconds(localForm) + " + " + marginText,
         Verdict(ok && form <= localForm + marginMs)});
    double frames = Median(f.FadeFrames);
    double carriable = Median(f.CarriableFrames);
    bool framesMet = frames >= carriable / 2 && (link.BitsPerSecond < 10'000'000 || frames >= 64);
    auto count = [](double value) { return Format("%.0f", value); };
    if (!ssh) {
        rows.push_back({"  … frames of the title → form fades shown",
                        Pair(count(frames) + Format(" of %.0f the link carries", carriable),
                             was([](const LinkFigures& x) { return x.FadeFrames; }, count)),
                        link.BitsPerSecond >= 10'000'000 ? "≥ half, ≥ 64" : "≥ half",
                        Verdict(ok && framesMet)});
    }
    double echo = Median(f.EchoMs);
    double burst = Median(f.BurstEchoMs);
    auto ms = [](double value) { return Format("%.0f ms", value); };
    double echoGoal = double(Rtt(link)) / Ms + 60;
    rows.push_back({"  … key echo; the last of five keys 50 ms apart",
                    Pair(ms(echo) + " ; " + ms(burst),
                         before != nullptr
                             ? ms(Median(before->EchoMs)) + " ; " + ms(Median(before->BurstEchoMs))
                             : ""),
                    "≤ RTT + 60 ms (" + ms(echoGoal) + ")",
                    Verdict(ok && echo <= echoGoal && burst <= echoGoal)});
    double breakMs = Median(f.BreakMs);
    rows.push_back({"  … break key reaching the program → program ended",
                    Pair(ms(breakMs), was([](const LinkFigures& x) { return x.BreakMs; }, ms)),
                    "as before", "-"});
    double leftover = f.LeftoverBytes.empty()
                          ? 0
                          : *std::max_element(f.LeftoverBytes.begin(), f.LeftoverBytes.end());
    rows.push_back({"  … bytes left for the shell (most of any run); bytes written",
                    Format("%.0f", leftover) + " ; " + Format("%.0f kB", Median(f.Bytes) / 1000),
                    "0", Verdict(ok && leftover == 0)});
}

// A real sshd for the ssh links, when there are any and it can be had.
struct BenchSsh {
    std::filesystem::path Directory;
    SshServer Server;
    bool Running = false;
    BenchSsh() {
        if (!SshWanted() || !SshAvailable()) {
            return;
        }
        char name[] = "/tmp/korvid-bench-sshd-XXXXXX";
        Directory = mkdtemp(name);
        Running = StartSshServer(Server, Directory.string());
        if (!Running) {
            std::fprintf(stderr, "bench: sshd did not start: %s\n", Server.Error.c_str());
        }
    }
    BenchSsh(const BenchSsh&) = delete;
    BenchSsh& operator=(const BenchSsh&) = delete;
    ~BenchSsh() {
        StopSshServer(Server);
        std::error_code ignored;
        if (!Directory.empty()) {
            std::filesystem::remove_all(Directory, ignored);
        }
    }
};

} // namespace

const char* ProgramUnderTest() {
    const char* chosen = std::getenv("BENCH_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : KORVID_BINARY;
}

void AddLinkRows(std::vector<TableRow>& rows, int runs) {
    const char* baseline = BaselineProgram();
    std::fprintf(stderr, "bench: over %zu links, %d runs each%s...\n", Links.size(), runs,
                 baseline != nullptr ? ", this build and the baseline side by side" : "");
    BenchSsh ssh;
    const SshServer* server = ssh.Running ? &ssh.Server : nullptr;
    std::vector<std::vector<SessionRun>> before;
    std::vector<std::vector<SessionRun>> after;
    std::thread baselineRuns;
    if (baseline != nullptr) {
        baselineRuns = std::thread(
            [&before, baseline, runs, server] { before = RunAllLinks(baseline, runs, server); });
    }
    after = RunAllLinks(ProgramUnderTest(), runs, server);
    if (baselineRuns.joinable()) {
        baselineRuns.join();
    }
    std::vector<LinkFigures> figures = FiguresOfAll(after);
    std::vector<LinkFigures> beforeFigures;
    if (baseline != nullptr) {
        beforeFigures = FiguresOfAll(before);
    }
    for (std::size_t l = 0; l < Links.size(); ++l) {
        if (Links[l].Ssh && server == nullptr) {
            rows.push_back(
                {"link " + Links[l].Link.Name + ": not measured (no sshd)", "-", "-", "-"});
            continue;
        }
        AddRowsOfLink(rows, l, figures[l], baseline != nullptr ? &beforeFigures[l] : nullptr,
                      figures[0]);
    }
}
