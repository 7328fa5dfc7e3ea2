#include "LinkFigures.h"

#include "Analysis.h"
#include "Relay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr std::int64_t Ms = 1'000'000;
// The user goes on once nothing has changed on the screen for this long:
// longer than a fade over a blank screen, in which nothing changes.
constexpr std::int64_t SettledNs = 2000 * Ms;
constexpr std::int64_t PhaseLimitNs = 240'000 * Ms;
constexpr std::int64_t BurstGapNs = 50 * Ms;

const std::vector<LinkSpec> AllLinks = {
    {"local", 0, 0},
    {"10 Mbit/s, 100 ms", 10'000'000, 100 * Ms},
    {"1 Mbit/s, 30 ms", 1'000'000, 30 * Ms},
    {"256 kbit/s, 100 ms", 256'000, 100 * Ms},
    {"64 kbit/s, 150 ms", 64'000, 150 * Ms},
};

// BENCH_LINKS picks some of them by their places in the list ("0,3"); the
// local link, the reference for the others, is always measured.
std::vector<LinkSpec> ChosenLinks() {
    const char* chosen = std::getenv("BENCH_LINKS");
    if (chosen == nullptr || *chosen == '\0') {
        return AllLinks;
    }
    std::vector<LinkSpec> links = {AllLinks[0]};
    for (const char* at = chosen; *at != '\0'; ++at) {
        std::size_t index = std::size_t(*at - '0');
        if (index > 0 && index < AllLinks.size()) {
            links.push_back(AllLinks[index]);
        }
    }
    return links;
}

const std::vector<LinkSpec> Links = ChosenLinks();

// Keys typed on the form once it has settled: three one at a time, then a
// burst of five; all differ so that each echo is told apart.
const std::string SingleKeys = "abe";
const std::string BurstKeys = "fgijk";

struct LinkRun {
    bool Ok = false;
    RelayRecord Record;
    std::int64_t TitleKeyArrived = 0;
    std::int64_t FirstEchoKeyArrived = 0;
    std::int64_t TitleSettledNs = 0;
    std::int64_t FormSettledNs = 0;
    std::vector<double> EchoMs;
    double BurstLastEchoMs = 0;
    std::int64_t BreakSent = 0;
};

std::int64_t Rtt(const LinkSpec& link) {
    return 2 * link.DelayNs;
}

void SleepWhilePumping(Relay& relay, std::int64_t ns) {
    std::int64_t until = RelayNow() + ns;
    while (RelayNow() < until && PumpRelay(relay, until)) {
    }
}

std::int64_t TypeAndWaitForEcho(Relay& relay, char letter) {
    std::size_t from = relay.Record.Output.size();
    TypeAtFarEnd(relay, std::string_view(&letter, 1));
    std::int64_t sent = relay.Record.Keys.back().Sent;
    std::int64_t shown = WaitForLetter(relay, from, letter, 30'000 * Ms);
    return shown < 0 ? -1 : shown - sent;
}

LinkRun RunOverLink(const std::string& program, const LinkSpec& link) {
    LinkRun run;
    char name[] = "/tmp/korvid-bench-link-XXXXXX";
    std::filesystem::path directory = mkdtemp(name);
    RelayOptions options;
    options.Link = link;
    options.Environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "PATH=/usr/bin:/bin",
                           "HOME=" + directory.string()};
    options.Directory = directory.string();
    int listenMs = int(Rtt(link) / Ms) + 500;
    Relay relay;
    if (!StartRelay(relay, options,
                    AfterExitCommand((directory / "report").string(), listenMs, {program}),
                    (directory / "report").string())) {
        return run;
    }
    std::int64_t start = relay.Record.Start;
    run.TitleSettledNs = WaitForSettled(relay, SettledNs, PhaseLimitNs) - start;
    TypeAtFarEnd(relay, " ");
    std::int64_t titleKey = relay.Record.Keys.back().Sent;
    run.FormSettledNs = WaitForSettled(relay, SettledNs, PhaseLimitNs) - titleKey;
    bool echoed = true;
    for (char letter : SingleKeys) {
        std::int64_t echo = TypeAndWaitForEcho(relay, letter);
        echoed = echoed && echo >= 0;
        run.EchoMs.push_back(double(echo) / Ms);
        SleepWhilePumping(relay, 200 * Ms);
    }
    std::size_t from = relay.Record.Output.size();
    for (std::size_t i = 0; i < BurstKeys.size(); ++i) {
        if (i > 0) {
            SleepWhilePumping(relay, BurstGapNs);
        }
        from = relay.Record.Output.size();
        TypeAtFarEnd(relay, BurstKeys.substr(i, 1));
    }
    std::int64_t lastSent = relay.Record.Keys.back().Sent;
    std::int64_t lastShown = WaitForLetter(relay, from, BurstKeys.back(), 30'000 * Ms);
    echoed = echoed && lastShown >= 0;
    run.BurstLastEchoMs = double(lastShown - lastSent) / Ms;
    WaitForSettled(relay, 500 * Ms, 30'000 * Ms);
    TypeAtFarEnd(relay, "\x1c"); // Ctrl+\, the break key
    run.BreakSent = relay.Record.Keys.back().Sent;
    bool finished = FinishRelay(relay, 120'000 * Ms);
    run.Record = relay.Record;
    run.TitleKeyArrived = run.Record.Keys[0].Arrived;
    run.FirstEchoKeyArrived = run.Record.Keys[1].Arrived;
    run.Ok = finished && echoed && run.Record.Ended && run.Record.Status == 255;
    if (!run.Ok) {
        std::fprintf(
            stderr,
            "bench: a run over %s failed (finished %d, echoed %d, reported %d, status %d)\n",
            link.Name.c_str(), finished, echoed, run.Record.Ended, run.Record.Status);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return run;
}

// The figures of one build on one link, each run's value for the medians.
struct LinkFigures {
    std::vector<double> OldestScreenMs;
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

struct Reference {
    ChangeSchedule Title;
    ChangeSchedule Form;
    double FadeMs = 0;     // the title → form fades' frames, first to last
    double FrameBytes = 0; // their mean size
    double Frames = 0;
};

Reference ReferenceOf(const LinkRun& local) {
    Reference reference;
    const RelayRecord& record = local.Record;
    reference.Title =
        ScheduleOf(VisibleFrames(record, record.Start, local.TitleKeyArrived), record.Start);
    std::vector<ShownFrame> fades =
        VisibleFrames(record, local.TitleKeyArrived, local.FirstEchoKeyArrived);
    reference.Form = ScheduleOf(fades, local.TitleKeyArrived);
    if (!fades.empty()) {
        reference.FadeMs = double(fades.back().Written - fades.front().Written) / Ms;
        double bytes = 0;
        for (const ShownFrame& frame : fades) {
            bytes += double(frame.End - frame.Begin);
        }
        reference.FrameBytes = bytes / double(fades.size());
        reference.Frames = double(fades.size());
    }
    return reference;
}

void AddFigures(LinkFigures& figures, const LinkRun& run, const Reference& reference,
                const LinkSpec& link) {
    if (!run.Ok) {
        ++figures.Failed;
        return;
    }
    const RelayRecord& record = run.Record;
    std::vector<ShownFrame> title = VisibleFrames(record, record.Start, run.TitleKeyArrived);
    std::vector<ShownFrame> fades =
        VisibleFrames(record, run.TitleKeyArrived, run.FirstEchoKeyArrived);
    std::int64_t oldest = std::max(OldestScreenNs(title, record.Start, reference.Title),
                                   OldestScreenNs(fades, run.TitleKeyArrived, reference.Form));
    figures.OldestScreenMs.push_back(double(oldest) / Ms);
    figures.TitleSettledMs.push_back(double(run.TitleSettledNs) / Ms);
    figures.FormSettledMs.push_back(double(run.FormSettledNs) / Ms);
    figures.FadeFrames.push_back(double(fades.size()));
    double carriable = reference.Frames;
    if (link.BitsPerSecond > 0 && reference.FrameBytes > 0) {
        double perFrameMs = reference.FrameBytes * 8 * 1000 / double(link.BitsPerSecond);
        carriable = std::min(carriable, reference.FadeMs / perFrameMs + 1);
    }
    figures.CarriableFrames.push_back(carriable);
    figures.EchoMs.insert(figures.EchoMs.end(), run.EchoMs.begin(), run.EchoMs.end());
    figures.BurstEchoMs.push_back(run.BurstLastEchoMs);
    const KeyTrip& breakKey = record.Keys.back();
    figures.BreakMs.push_back(double(record.ProgramExit - breakKey.Arrived) / Ms);
    figures.LeftoverBytes.push_back(double(record.Leftover.size()));
    figures.Bytes.push_back(double(record.Output.size()));
}

const char* ProgramUnderTest() {
    const char* chosen = std::getenv("BENCH_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : KORVID_BINARY;
}

const char* BaselineProgram() {
    const char* chosen = std::getenv("BENCH_BASELINE_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : nullptr;
}

// Every run of one build on every link: the links side by side in threads,
// each link's runs one after another.
std::vector<std::vector<LinkRun>> RunAllLinks(const std::string& program, int runs) {
    std::vector<std::vector<LinkRun>> all(Links.size());
    std::vector<std::thread> threads;
    for (std::size_t l = 0; l < Links.size(); ++l) {
        threads.emplace_back([&all, &program, runs, l] {
            for (int r = 0; r < runs; ++r) {
                all[l].push_back(RunOverLink(program, Links[l]));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return all;
}

std::vector<LinkFigures> FiguresOf(const std::vector<std::vector<LinkRun>>& all) {
    std::vector<LinkFigures> figures(Links.size());
    const LinkRun* local = nullptr;
    for (const LinkRun& run : all[0]) {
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
    Reference reference = ReferenceOf(*local);
    for (std::size_t l = 0; l < Links.size(); ++l) {
        for (const LinkRun& run : all[l]) {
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
    const LinkSpec& link = Links[l];
    bool slowest = link.BitsPerSecond > 0 && link.BitsPerSecond < 256'000;
    double marginMs = double(Rtt(link)) / Ms + (slowest ? 1500 : 300);
    std::string marginText = slowest ? "RTT + 1.5 s" : "RTT + 0.3 s";
    auto was = [before](auto pick, auto show) {
        return before != nullptr ? show(Median(pick(*before))) : std::string();
    };
    std::string name = "link " + link.Name + ": ";
    bool ok = f.Failed == 0 && !f.OldestScreenMs.empty();

    double oldest = Median(f.OldestScreenMs);
    rows.push_back({name + "oldest screen the user sees",
                    Pair(Seconds(oldest),
                         was([](const LinkFigures& x) { return x.OldestScreenMs; }, Seconds)) +
                        FailedNote(f.Failed),
                    "≤ " + marginText, Verdict(ok && oldest <= marginMs)});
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
    rows.push_back({"  … frames of the title → form fades shown",
                    Pair(count(frames) + Format(" of %.0f the link carries", carriable),
                         was([](const LinkFigures& x) { return x.FadeFrames; }, count)),
                    link.BitsPerSecond >= 10'000'000 ? "≥ half, ≥ 64" : "≥ half",
                    Verdict(ok && framesMet)});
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

} // namespace

void AddLinkRows(std::vector<TableRow>& rows, int runs) {
    const char* baseline = BaselineProgram();
    std::fprintf(stderr, "bench: over %zu links, %d runs each%s...\n", Links.size(), runs,
                 baseline != nullptr ? ", this build and the baseline side by side" : "");
    std::vector<std::vector<LinkRun>> before;
    std::vector<std::vector<LinkRun>> after;
    std::thread baselineRuns;
    if (baseline != nullptr) {
        baselineRuns =
            std::thread([&before, baseline, runs] { before = RunAllLinks(baseline, runs); });
    }
    after = RunAllLinks(ProgramUnderTest(), runs);
    if (baselineRuns.joinable()) {
        baselineRuns.join();
    }
    std::vector<LinkFigures> figures = FiguresOf(after);
    std::vector<LinkFigures> beforeFigures;
    if (baseline != nullptr) {
        beforeFigures = FiguresOf(before);
    }
    for (std::size_t l = 0; l < Links.size(); ++l) {
        AddRowsOfLink(rows, l, figures[l], baseline != nullptr ? &beforeFigures[l] : nullptr,
                      figures[0]);
    }
}
