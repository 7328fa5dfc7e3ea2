// korvid-bench: measures the program and prints one table of its figures,
// each a median over several runs, beside its goal. BENCH_RUNS sets the
// number of whole-program runs (5), BENCH_PARTS the parts measured ("bytes",
// "render", "process", "palette", "net"; all these by default; "link", the
// link simulator's figures, only when named), BENCH_PROGRAM and
// BENCH_COUNTING_PROGRAM other builds of the program and of its counting
// build to run, BENCH_LINK_RUNS the runs over each real (and simulated) link (3) and
// BENCH_BASELINE_PROGRAM an earlier build to measure beside this one, in
// turn with it (over the links, key latency and whole runs); Google
// Benchmark's own flags are taken too (--benchmark_min_time=...).
#include "ByteFigures.h"
#include "FadeFrames.h"
#include "LinkFigures.h"
#include "NetFigures.h"
#include "ProcessFigures.h"
#include "RenderTime.h"
#include "Table.h"

#include "console/MachineState.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The goal of the interval rows, in milliseconds; FrameNs counts nanoseconds, hence the 1e6.
constexpr double FrameMs = double(FrameNs) / 1e6;

// Means can be fractions and are rounded here for show alone. The ratios in the rows come from the
// unrounded values, so dividing the printed byte counts may differ slightly from the printed
// ratio.
std::string Bytes(double value) {
    return Format("%.0f B", value);
}

// Three passes over the same pictures keep the rows of one kind together: the 24-bit comparisons
// first, then the palette-repainting console, then the framebuffer.
void AddByteRows(std::vector<TableRow>& rows, const std::vector<PictureBytes>& pictures) {
    for (const PictureBytes& p : pictures) {
        // Stays empty only when both flags hold. The text doubles as a condition: a wrong frame
        // adds the note and also fails the first row's verdict, however good the ratio is.
        std::string correct = p.OursCorrect && p.SmallestCorrect ? "" : " (a frame came out wrong)";
        // With 1040 bytes against 1000 the ratio is 1.040 and passes; 1060 against 1000 gives
        // 1.060 and misses the goal.
        double overSmallest = p.Ours / p.Smallest;
        double overSameLook = p.Ours / p.SmallestSameLook;
        rows.push_back({"bytes/fade frame, 24-bit, " + p.Name + ": ours ÷ smallest",
                        Format("%.3f", overSmallest) + " (" + Bytes(p.Ours) + " / " +
                            Bytes(p.Smallest) + ")" + correct,
                        "≤ 1.05", Verdict(overSmallest <= 1.05 && correct.empty())});
        rows.push_back({"  … ÷ smallest of the same look (blank cells' colour unseen)",
                        Format("%.3f", overSameLook) + " (" + Bytes(p.Ours) + " / " +
                            Bytes(p.SmallestSameLook) + ")",
                        "-", "-"});
        // Turned the other way round from the two ratios above, so here a larger figure is better:
        // 20000 naive bytes against 1600 of ours give 12.5, which passes.
        double belowNaive = p.Naive / p.Ours;
        rows.push_back(
            {"bytes/fade frame, 24-bit, " + p.Name + ": naive ÷ ours",
             Format("%.1f", belowNaive) + " (" + Bytes(p.Naive) + " / " + Bytes(p.Ours) + ")",
             "≥ 10", Verdict(belowNaive >= 10)});
    }
    for (const PictureBytes& p : pictures) {
        // The mean is shown but the largest frame is judged: a mean of 200 B with a single frame
        // of 310 B misses the goal.
        rows.push_back({"bytes/fade frame, Linux console (palette repaints), " + p.Name,
                        Bytes(p.Console) + " (largest " + Bytes(p.ConsoleLargest) + ")",
                        "≤ 300, every frame", Verdict(p.ConsoleLargest <= 300)});
    }
    // A truecolour framebuffer: every cell whose colour changed, drawn
    // again in its 16 colours, which is never more than 24-bit colour sends.
    for (const PictureBytes& p : pictures) {
        // Here mean is judged against mean, and the largest frame is only shown. The bound is this
        // picture's own 24-bit figure, not a fixed number.
        rows.push_back({"bytes/fade frame, Linux truecolour framebuffer, " + p.Name,
                        Bytes(p.ConsoleRedraw) + " (largest " + Bytes(p.ConsoleRedrawLargest) + ")",
                        "≤ 24-bit's", Verdict(p.ConsoleRedraw <= p.Ours)});
    }
}

void AddRenderRows(std::vector<TableRow>& rows, const std::vector<RenderTime>& times) {
    for (const RenderTime& time : times) {
        rows.push_back({"render " + time.Name, Format("%.1f µs", time.Microseconds), "≤ 50 µs",
                        Verdict(time.Microseconds <= 50)});
    }
}

// Only adds the note; a row that must not pass with failed runs has to test the same count in its
// verdict as well. With no failures the text comes back unchanged.
std::string WithFailures(std::string text, int failed) {
    if (failed > 0) {
        text += " (" + std::to_string(failed) + " runs failed)";
    }
    return text;
}

// Only the run's allocations are judged, and start-up's are shown for comparison. The verdict asks
// for at least one sample, so that a measurement that never succeeded cannot pass as zero
// allocations.
TableRow AllocationRow(const std::string& figure, const std::vector<double>& run,
                       const std::vector<double>& startup, int failed) {
    double allocations = Median(run);
    return {figure,
            WithFailures(Format("%.0f", allocations) + Format(" (start-up: %.0f)", Median(startup)),
                         failed),
            "0", Verdict(!run.empty() && allocations == 0 && failed == 0)};
}

// Every judged row first checks that its samples are not empty, so a part that gave no figures
// cannot meet its goal. The failure counts are kept by kind of run, and a row must use the one its
// samples came from: FailedRuns for plain whole runs, FailedCountingRuns for fades and
// allocations, and separate ones for latency and idling.
void AddProcessRows(std::vector<TableRow>& rows, const ProcessFigures& f) {
    double interval = Median(f.Full.FrameIntervalMs);
    // Signed, in percent of the goal, so the row shows whether frames come late or early; the
    // verdict takes the absolute value, as both are misses. Against a goal of 20 ms, an interval
    // of 20.2 ms would read +1.00 % and fail.
    double off = 100 * (interval - FrameMs) / FrameMs;
    rows.push_back(
        {"fade frame interval, frames leaving the program",
         WithFailures(Format("%.3f ms", interval) + Format(" (%+.2f %%)", off), f.FailedRuns),
         Format("%.3f ms ± 0.5 %%", FrameMs),
         Verdict(!f.Full.FrameIntervalMs.empty() && std::fabs(off) <= 0.5 && f.FailedRuns == 0)});
    // The same deviation worked out from another source, the logged palette writes. It has no goal
    // and is there to be compared with the row above.
    double logged = Median(f.LoggedIntervalMs);
    rows.push_back(
        {"fade frame interval, palette writes logged",
         Format("%.3f ms", logged) + Format(" (%+.2f %%)", 100 * (logged - FrameMs) / FrameMs), "-",
         "-"});
    rows.push_back({"present one fade frame in the running program (draw + write)",
                    Format("%.1f µs", Median(f.FramePresentUs)), "-", "-"});
    rows.push_back({"present a field's frame in the running program (draw + write)",
                    Format("%.1f µs", Median(f.KeyPresentUs)), "-", "-"});
    // 9.13 is 1 % of 913, so medians from 903.87 to 922.13 ms pass. The number in the label counts
    // the fades sampled, not the runs.
    double fadeOut = Median(f.FadeOutMs);
    rows.push_back({"whole FadeOut (" + std::to_string(f.FadeOutMs.size()) + " fades)",
                    WithFailures(Format("%.1f ms", fadeOut), f.FailedCountingRuns), "913 ms ± 1 %",
                    Verdict(!f.FadeOutMs.empty() && std::fabs(fadeOut - 913) <= 9.13 &&
                            f.FailedCountingRuns == 0)});
    // As for FadeOut, with its own goal: 1 % of 942 is 9.42, so 932.58 to 951.42 ms pass.
    double fadeIn = Median(f.FadeInMs);
    rows.push_back({"whole FadeIn (" + std::to_string(f.FadeInMs.size()) + " fades)",
                    WithFailures(Format("%.1f ms", fadeIn), f.FailedCountingRuns), "942 ms ± 1 %",
                    Verdict(!f.FadeInMs.empty() && std::fabs(fadeIn - 942) <= 9.42 &&
                            f.FailedCountingRuns == 0)});
    // The median of the runs' own 99th percentiles, not a percentile over all keys pooled: runs at
    // 0.3, 0.4 and 2.0 ms give 0.4 ms, so one disturbed run does not settle the row.
    double p99 = Median(f.Latency.P99Ms);
    rows.push_back({"key → screen latency, p99 of 1000 keys",
                    WithFailures(Format("%.3f ms", p99) +
                                     Format(" (median %.3f ms)", Median(f.Latency.MedianMs)),
                                 f.FailedLatencyRuns),
                    "< 0.5 ms",
                    Verdict(!f.Latency.P99Ms.empty() && p99 < 0.5 && f.FailedLatencyRuns == 0)});
    // Without samples of a baseline build the row is left out altogether, rather than shown with
    // figures that mean nothing.
    if (!f.BaselineLatency.P99Ms.empty()) {
        rows.push_back({"  … the same of the baseline build, in turn with this one",
                        Format("%.3f ms", Median(f.BaselineLatency.P99Ms)) +
                            Format(" (median %.3f ms)", Median(f.BaselineLatency.MedianMs)),
                        "-", "-"});
    }
    rows.push_back({"  … the same through a program that only echoes",
                    Format("%.3f ms", Median(f.Echo.P99Ms)) +
                        Format(" (median %.3f ms)", Median(f.Echo.MedianMs)),
                    "-", "-"});
    // The time beside the percentage is the run's wall time, kept in milliseconds and shown in
    // seconds.
    double cpu = Median(f.Full.CpuPercent);
    rows.push_back(
        {"CPU of a whole run, keys typed ahead",
         WithFailures(Format("%.2f %%", cpu) + Format(" of %.2f s", Median(f.Full.WallMs) / 1000),
                      f.FailedRuns),
         "≤ 2 %", Verdict(!f.Full.CpuPercent.empty() && cpu <= 2 && f.FailedRuns == 0)});
    if (!f.BaselineFull.CpuPercent.empty()) {
        const RunFigures& base = f.BaselineFull;
        // This build's bytes come first and the baseline's second, while the CPU figure and the
        // failure count are the baseline's alone.
        rows.push_back({"  … the baseline build's, in turn with this one; bytes written by each",
                        WithFailures(Format("%.2f %%", Median(base.CpuPercent)) +
                                         Format("; %.0f B", Median(f.Full.Bytes)) +
                                         Format(" / %.0f B", Median(base.Bytes)),
                                     f.FailedBaselineRuns),
                        "-", "-"});
    }
    // Milliseconds of processor time per second of waiting, so the goal of 1 ms/s is 0.1 % of one
    // processor.
    double idle = Median(f.IdleCpuMsPerS);
    rows.push_back({"CPU waiting for a key on the title",
                    WithFailures(Format("%.3f ms/s", idle), f.FailedIdleRuns), "≤ 1 ms/s",
                    Verdict(!f.IdleCpuMsPerS.empty() && idle <= 1 && f.FailedIdleRuns == 0)});
    rows.push_back(AllocationRow("heap allocations after start-up, full run", f.RunAllocations,
                                 f.StartupAllocations, f.FailedCountingRuns));
    double perKey = Median(f.AllocationsPerKey);
    rows.push_back({"heap allocations per key", Format("%.3f", perKey), "0",
                    Verdict(!f.AllocationsPerKey.empty() && perKey == 0)});
    // Kept in KiB and divided into MiB: 3072 KiB is exactly 3.00 and still passes.
    double rss = Median(f.Full.MaxRssKb) / 1024;
    rows.push_back({"peak memory (max RSS), full run",
                    WithFailures(Format("%.2f MiB", rss), f.FailedRuns), "≤ 3 MiB",
                    Verdict(!f.Full.MaxRssKb.empty() && rss <= 3 && f.FailedRuns == 0)});
    // These two rows give the scale for the figure above: what a program costs before it does
    // anything of its own, without and with libstdc++.
    rows.push_back({"peak memory, trivial C++ program",
                    Format("%.2f MiB", Median(f.TrivialRssKb) / 1024), "-", "-"});
    rows.push_back({"peak memory, trivial C++ program using libstdc++",
                    Format("%.2f MiB", Median(f.TrivialStdcxxRssKb) / 1024), "-", "-"});
}

// Takes an array of exactly three lists, by reference, so another number of pictures does not
// compile. The order must be that of the row labels: title, form, closing.
std::string Slashed(const std::vector<double> (&values)[3], const char* format) {
    return Format(format, Median(values[0])) + " / " + Format(format, Median(values[1])) + " / " +
           Format(format, Median(values[2]));
}

// Where the fades went by the terminal's palette, against the runs on the
// same terminal without one (figures.Full), made in turn with them.
void AddPaletteRows(std::vector<TableRow>& rows, const ProcessFigures& figures) {
    const PaletteRunFigures& f = figures.Palette;
    // The number of runs tried, put together from their outcomes: 3 good runs, 1 failed and 1 that
    // did not fade by the palette read as "3 of 5".
    int wanted = int(f.Full.Bytes.size()) + f.FailedRuns + f.NotByPalette;
    // Also a condition of the rows on step size, whole-run bytes and CPU below: if even one run
    // failed or went another way, their medians do not speak for all runs and must not pass.
    bool allByPalette = !f.Full.Bytes.empty() && f.FailedRuns == 0 && f.NotByPalette == 0;
    rows.push_back({"whole runs by the terminal's palette (frames of OSC 4 sets alone, the "
                    "palette given back)",
                    WithFailures(Format("%.0f", double(f.Full.Bytes.size())) +
                                     Format(" of %.0f", double(wanted)),
                                 f.FailedRuns),
                    "all", Verdict(allByPalette)});
    // Only the largest step is judged; the three medians per picture are for reading.
    double largest = Median(f.LargestStep);
    rows.push_back({"bytes/fade frame, own palette, title / form / closing (largest)",
                    Slashed(f.StepBytes, "%.0f") + " B" + Format(" (%.0f B)", largest), "≤ 400 B",
                    Verdict(allByPalette && largest <= 400)});
    rows.push_back({"  … the frame that draws each picture, its fade-in's first",
                    Slashed(f.DrawBytes, "%.0f") + " B", "-", "-"});
    // The divisor comes from the runs without a palette, held outside f. Own bytes may be at most
    // a quarter of it: 5000 against 20000 is 0.250 and passes.
    double ownBytes = Median(f.Full.Bytes);
    double cellBytes = Median(figures.Full.Bytes);
    rows.push_back({"bytes of a whole run, 24-bit: own palette ÷ cell repaints",
                    Format("%.3f", ownBytes / cellBytes) + Format(" (%.0f B", ownBytes) +
                        Format(" / %.0f B)", cellBytes),
                    "≤ 0.25", Verdict(allByPalette && ownBytes <= cellBytes / 4)});
    // These figures have runs of their own, so the verdict rests on Failed256Runs and the samples
    // here and does not look at allByPalette.
    double own256 = Median(f.Bytes256Palette);
    double cells256 = Median(f.Bytes256Cells);
    rows.push_back(
        {"bytes of a whole run, 256 colours: own palette ÷ cell repaints (one run)",
         WithFailures(Format("%.3f", own256 / cells256) + Format(" (%.0f B", own256) +
                          Format(" / %.0f B)", cells256),
                      f.Failed256Runs),
         "≤ 0.25",
         Verdict(!f.Bytes256Cells.empty() && f.Failed256Runs == 0 && own256 <= cells256 / 4)});
    // Two sets of runs meet in this ratio and both must be whole: allByPalette answers for the
    // dividend, figures.FailedRuns for the divisor.
    double ownCpu = Median(f.Full.CpuPercent);
    double cellCpu = Median(figures.Full.CpuPercent);
    rows.push_back({"CPU of a whole run, keys typed ahead: own palette ÷ cell repaints, in turn",
                    WithFailures(Format("%.2f", ownCpu / cellCpu) + Format(" (%.2f %%", ownCpu) +
                                     Format(" / %.2f %%)", cellCpu),
                                 figures.FailedRuns),
                    "≤ 1", Verdict(allByPalette && figures.FailedRuns == 0 && ownCpu <= cellCpu)});
    rows.push_back(
        AllocationRow("heap allocations after start-up, full run by the palette (one run)",
                      f.RunAllocations, f.StartupAllocations, f.FailedCountingRuns));
}

// Unset and empty both mean every default part. Otherwise the name is searched for anywhere in the
// text, so "bytes,net" and "bytes net" do the same, and a new part's name must not be contained in
// another's.
bool PartWanted(const char* part) {
    const char* parts = std::getenv("BENCH_PARTS");
    return parts == nullptr || *parts == '\0' || std::string(parts).find(part) != std::string::npos;
}

// Differs from PartWanted when the variable is unset or empty: the answer is then no, which keeps
// such a part out of a default run.
bool PartNamed(const char* part) {
    const char* parts = std::getenv("BENCH_PARTS");
    return parts != nullptr && std::string(parts).find(part) != std::string::npos;
}

// atoi gives 0 for text that does not start with a number, so "abc", "0" and "-2" all fall back to
// 5, while "7" gives 7.
int RunsFromEnvironment() {
    const char* text = std::getenv("BENCH_RUNS");
    int runs = text != nullptr ? std::atoi(text) : 0;
    return runs > 0 ? runs : 5;
}

// Runs over the slow links take long (a minute and more each on the
// slowest before flow control): BENCH_LINK_RUNS of them, 3 unless set.
int LinkRunsFromEnvironment() {
    const char* text = std::getenv("BENCH_LINK_RUNS");
    int runs = text != nullptr ? std::atoi(text) : 0;
    return runs > 0 ? runs : 3;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before any measuring: it reads Google Benchmark's own flags and takes them out of
    // argv.
    benchmark::Initialize(&argc, argv);
    int runs = RunsFromEnvironment();

    // Progress goes to stderr, which lets the table on stdout be redirected by itself.
    std::fprintf(stderr, "bench: fades over each picture on the scripted machine...\n");
    // Collected whichever parts are wanted; the byte and render parts then measure the very same
    // frames.
    std::vector<PictureFades> pictures = CollectPictureFades();
    std::vector<TableRow> rows;
    if (PartWanted("bytes")) {
        AddByteRows(rows, MeasureBytes(pictures));
    }
    if (PartWanted("render")) {
        std::fprintf(stderr, "bench: render time (Google Benchmark, %d repetitions)...\n", runs);
        AddRenderRows(rows, MeasureRenderTimes(pictures, runs));
    }
    bool process = PartWanted("process");
    bool palette = PartWanted("palette");
    if (process || palette) {
        // One call serves both parts, because the palette rows are set against figures.Full, the
        // runs without a palette. The flags tell it which of the two are wanted.
        ProcessFigures figures = MeasureProcess(runs, process, palette);
        if (process) {
            AddProcessRows(rows, figures);
        }
        if (palette) {
            AddPaletteRows(rows, figures);
        }
    }
    if (PartWanted("net")) {
        AddNetRows(rows, LinkRunsFromEnvironment());
    }
    // The link simulator's own figures, only when asked for: the goals are
    // judged on the real network.
    if (PartNamed("link")) {
        AddLinkRows(rows, LinkRunsFromEnvironment());
    }

    std::printf("\nkorvid-appgen benchmarks: medians over %d runs (bytes: the same frames "
                "every run)\n\n",
                runs);
    // Rows appear in the order the parts above added them.
    PrintTable(rows);
    // The status does not depend on the verdicts: a missed goal shows in the table only.
    return 0;
}
