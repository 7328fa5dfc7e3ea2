#include "ProcessFigures.h"

#include "PaletteTrace.h"
#include "PtyRun.h"

#include "FarTerminal.h"

#include "console/Console.h"
#include "console/MachineState.h"
#include "form/ApplicationForm.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

// Another build of the program may be measured in its place (an earlier
// one, say, beside this one's figures).
const char* BinaryFrom(const char* variable, const char* built) {
    const char* chosen = std::getenv(variable);
    return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

const char* const ProgramBinary = BinaryFrom("BENCH_PROGRAM", KORVID_BINARY);
const char* const CountingBinary = BinaryFrom("BENCH_COUNTING_PROGRAM", KORVID_COUNTING_BINARY);
const char* const EchoBinary = KORVID_ECHO_BINARY;
// An earlier build measured in turn with this one, under the same load.
const char* const BaselineBinary = BinaryFrom("BENCH_BASELINE_PROGRAM", "");

constexpr double FrameMs = double(FrameNs) / 1e6;
constexpr int LatencyKeys = 1000;
constexpr int IdleSeconds = 5;
// Longer than any stretch of a fade in which nothing that can be seen
// changes, so that no frame leaves the program: a whole FadeOut over a
// blank screen and FadeIn's first palette write.
constexpr int SettledMs = 1500;

struct WorkDirectory {
    std::filesystem::path Path;
    WorkDirectory() {
        char name[] = "/tmp/korvid-bench-XXXXXX";
        Path = mkdtemp(name);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    ~WorkDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};

// In 24-bit colour, or without COLORTERM in 256 colours.
std::vector<std::string> ProgramEnvironment(const WorkDirectory& directory,
                                            bool trueColour = true) {
    std::vector<std::string> environment = {"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                            "HOME=" + directory.Path.string()};
    if (trueColour) {
        environment.push_back("COLORTERM=truecolor");
    }
    return environment;
}

// The title's key, then an answer and Enter for every field, each answer
// short of its field's limit so that no key beeps.
std::string FullRunKeys() {
    const std::string words = "Lantern Courier of the northern relay";
    std::string keys = " ";
    for (const FormField& field : FormFields) {
        int length = std::min<int>(field.MaxLen - 1, 20);
        keys += words.substr(0, std::size_t(std::max(length, 0)));
        keys += '\r';
    }
    return keys;
}

bool ExitedWith(const ChildUsage& usage, int status) {
    return usage.Known && WIFEXITED(usage.Status) && WEXITSTATUS(usage.Status) == status;
}

// Reads that came less than a millisecond apart are one frame.
std::vector<std::int64_t> FrameTimes(const PtyRun& run) {
    std::vector<std::int64_t> times;
    std::int64_t last = 0;
    for (const OutputChunk& chunk : run.Chunks) {
        if (times.empty() || chunk.Time - last >= 1000000) {
            times.push_back(chunk.Time);
        }
        last = chunk.Time;
    }
    return times;
}

// The mean interval between the frames of the fades: stretches of frames a
// retrace or so apart, leaving out the frame that starts each stretch, which
// may be the start-up paint or the last key's frame rather than a fade's.
double MeanFadeInterval(const std::vector<std::int64_t>& times) {
    double sum = 0;
    int count = 0;
    bool inStretch = false;
    for (std::size_t i = 2; i < times.size(); ++i) {
        double interval = double(times[i] - times[i - 1]) / 1e6;
        bool fadeLike = interval > 0.5 * FrameMs && interval < 1.5 * FrameMs;
        if (fadeLike && inStretch) {
            sum += interval;
            ++count;
        }
        inStretch = fadeLike;
    }
    return count > 0 ? sum / count : 0;
}

struct CountingReport {
    bool Read = false;
    long StartupAllocations = 0;
    long RunAllocations = 0;
    long Keys = 0;
    std::vector<double> FadeOutMs;
    std::vector<double> FadeInMs;
    std::vector<double> IntervalsMs;
    std::vector<double> PresentUs;
    std::vector<double> KeyPresentUs;
};

// A fade runs from its SetCursorShape(CursorHidden) to its
// SetCursorShape(CursorNormal) and makes 64 (FadeOut) or 66 (FadeIn)
// palette writes in between.
CountingReport ReadCountingReport(const std::filesystem::path& path) {
    CountingReport report;
    std::ifstream in(path);
    std::string kind;
    bool open = false;
    std::int64_t start = 0;
    std::int64_t lastBurst = 0;
    std::int64_t burstStart = 0;
    std::int64_t presentStart = 0;
    int bursts = 0;
    while (in >> kind) {
        report.Read = true;
        if (kind == "startup-allocations") {
            in >> report.StartupAllocations;
        } else if (kind == "run-allocations") {
            in >> report.RunAllocations;
        } else if (kind == "keys") {
            in >> report.Keys;
        } else if (kind == "run-allocated-bytes") {
            long ignored;
            in >> ignored;
        } else if (kind == "burst" || kind == "burst-start" || kind == "shape" ||
                   kind == "present" || kind == "present-start") {
            std::int64_t time;
            int value;
            in >> time >> value;
            if (kind == "present-start") {
                presentStart = time;
            } else if (kind == "present") {
                report.KeyPresentUs.push_back(double(time - presentStart) / 1e3);
            } else if (kind == "burst-start") {
                burstStart = time;
            } else if (kind == "burst") {
                report.PresentUs.push_back(double(time - burstStart) / 1e3);
                if (open && bursts > 0) {
                    report.IntervalsMs.push_back(double(time - lastBurst) / 1e6);
                }
                lastBurst = time;
                bursts += open ? 1 : 0;
            } else if (value == CursorHidden && (!open || bursts == 0)) {
                open = true;
                start = time;
                bursts = 0;
            } else if (value == CursorNormal && open) {
                double length = double(time - start) / 1e6;
                if (bursts == 64) {
                    report.FadeOutMs.push_back(length);
                } else if (bursts == 66) {
                    report.FadeInMs.push_back(length);
                }
                open = false;
            }
        }
    }
    return report;
}

// One whole run with every key typed ahead, on `run` (which keeps its
// output); false if it failed.
bool MeasureFullRun(const char* binary, const std::string& keys, PtyRun& run, RunFigures& figures,
                    bool trueColour = true) {
    WorkDirectory directory;
    if (!StartPtyRun(run, binary, ProgramEnvironment(directory, trueColour),
                     directory.Path.string())) {
        return false;
    }
    WriteKeys(run, keys);
    FinishPtyRun(run);
    if (!ExitedWith(run.Usage, 0) || !std::filesystem::exists(directory.Path / "korvid.app")) {
        return false;
    }
    double wall = double(run.Usage.WallNs) / 1e6;
    figures.WallMs.push_back(wall);
    figures.CpuPercent.push_back(100.0 * double(run.Usage.UserUs + run.Usage.SystemUs) / 1e3 /
                                 wall);
    figures.MaxRssKb.push_back(double(run.Usage.MaxRssKb));
    figures.FrameIntervalMs.push_back(MeanFadeInterval(FrameTimes(run)));
    figures.Bytes.push_back(double(run.Bytes.size()));
    return true;
}

bool MeasureFullRun(const char* binary, const std::string& keys, RunFigures& figures) {
    PtyRun run;
    return MeasureFullRun(binary, keys, run, figures);
}

void AppendRun(RunFigures& to, const RunFigures& run) {
    for (auto field : {&RunFigures::FrameIntervalMs, &RunFigures::CpuPercent, &RunFigures::MaxRssKb,
                       &RunFigures::WallMs, &RunFigures::Bytes}) {
        (to.*field).insert((to.*field).end(), (run.*field).begin(), (run.*field).end());
    }
}

// Each fade is at least half of its palette writes' frames by the palette.
constexpr int LeastPaletteSteps = 32;

// The run's frames went by the palette, and it was given back.
bool ByPalette(const PtyRun& run, PaletteTrace& trace) {
    trace = TracePaletteFades(run.Bytes);
    return WentByPalette(trace, LeastPaletteSteps) && PaletteAsStarted(run.Palette);
}

void NotePaletteFrames(const PaletteTrace& trace, PaletteRunFigures& figures) {
    long bytes[3] = {};
    int steps[3] = {};
    int largest = 0;
    for (int fade = 0; fade < RunFades; ++fade) {
        const PaletteFade& f = trace.Fades[std::size_t(fade)];
        bytes[PictureOfFade(fade)] += f.StepBytes;
        steps[PictureOfFade(fade)] += f.Steps;
        largest = std::max(largest, f.LargestStep);
        if (f.Brightens) {
            figures.DrawBytes[PictureOfFade(fade)].push_back(f.FirstBytes);
        }
    }
    for (int picture = 0; picture < 3; ++picture) {
        figures.StepBytes[picture].push_back(double(bytes[picture]) / steps[picture]);
    }
    figures.LargestStep.push_back(largest);
}

// A whole run on a terminal that keeps its palette, in 24-bit colour.
void MeasurePaletteRun(const std::string& keys, PaletteRunFigures& figures) {
    PtyRun run;
    run.AnswersPalette = true;
    RunFigures one;
    PaletteTrace trace;
    if (!MeasureFullRun(ProgramBinary, keys, run, one)) {
        ++figures.FailedRuns;
    } else if (!ByPalette(run, trace)) {
        ++figures.NotByPalette;
    } else {
        AppendRun(figures.Full, one);
        NotePaletteFrames(trace, figures);
    }
}

// The same run in 256 colours, by the palette and by repainting cells.
void MeasurePaletteRunIn256Colours(const std::string& keys, PaletteRunFigures& figures) {
    PtyRun byPalette;
    byPalette.AnswersPalette = true;
    PtyRun byCells;
    RunFigures palette;
    RunFigures cells;
    PaletteTrace trace;
    if (!MeasureFullRun(ProgramBinary, keys, byPalette, palette, false) ||
        !ByPalette(byPalette, trace) ||
        !MeasureFullRun(ProgramBinary, keys, byCells, cells, false)) {
        ++figures.Failed256Runs;
        return;
    }
    figures.Bytes256Palette.push_back(palette.Bytes[0]);
    figures.Bytes256Cells.push_back(cells.Bytes[0]);
}

// This build, the baseline and the runs by the palette in turn, so that all
// meet the same load.
void MeasureFullRuns(ProcessFigures& figures, int runs, bool palette) {
    const std::string keys = FullRunKeys();
    for (int i = 0; i < runs; ++i) {
        if (!MeasureFullRun(ProgramBinary, keys, figures.Full)) {
            ++figures.FailedRuns;
        }
        if (*BaselineBinary != '\0' &&
            !MeasureFullRun(BaselineBinary, keys, figures.BaselineFull)) {
            ++figures.FailedBaselineRuns;
        }
        if (palette) {
            MeasurePaletteRun(keys, figures.Palette);
        }
    }
}

// One whole run of the counting build, keys typed ahead, on `run`; false
// if it failed.
bool RunCountingBuild(const std::string& keys, PtyRun& run, CountingReport& report) {
    WorkDirectory directory;
    std::filesystem::path reportPath = directory.Path / "report.txt";
    std::vector<std::string> environment = ProgramEnvironment(directory);
    environment.push_back("KORVID_BENCH_REPORT=" + reportPath.string());
    if (!StartPtyRun(run, CountingBinary, environment, directory.Path.string())) {
        return false;
    }
    WriteKeys(run, keys);
    FinishPtyRun(run);
    report = ReadCountingReport(reportPath);
    return ExitedWith(run.Usage, 0) && report.Read && report.Keys > 0;
}

void MeasureCountingRuns(ProcessFigures& figures, int runs) {
    const std::string keys = FullRunKeys();
    for (int i = 0; i < runs; ++i) {
        PtyRun run;
        CountingReport report;
        if (!RunCountingBuild(keys, run, report)) {
            ++figures.FailedCountingRuns;
            continue;
        }
        figures.StartupAllocations.push_back(double(report.StartupAllocations));
        figures.RunAllocations.push_back(double(report.RunAllocations));
        figures.AllocationsPerKey.push_back(double(report.RunAllocations) / double(report.Keys));
        for (double length : report.FadeOutMs) {
            figures.FadeOutMs.push_back(length);
        }
        for (double length : report.FadeInMs) {
            figures.FadeInMs.push_back(length);
        }
        double sum = 0;
        for (double interval : report.IntervalsMs) {
            sum += interval;
        }
        if (!report.IntervalsMs.empty()) {
            figures.LoggedIntervalMs.push_back(sum / double(report.IntervalsMs.size()));
        }
        for (double present : report.PresentUs) {
            figures.FramePresentUs.push_back(present);
        }
        for (double present : report.KeyPresentUs) {
            figures.KeyPresentUs.push_back(present);
        }
    }
}

void MeasurePaletteCountingRun(PaletteRunFigures& figures) {
    PtyRun run;
    run.AnswersPalette = true;
    CountingReport report;
    PaletteTrace trace;
    if (!RunCountingBuild(FullRunKeys(), run, report) || !ByPalette(run, trace)) {
        ++figures.FailedCountingRuns;
        return;
    }
    figures.StartupAllocations.push_back(double(report.StartupAllocations));
    figures.RunAllocations.push_back(double(report.RunAllocations));
}

// Reads until the bytes after `from` satisfy `done`; the arrival time, or
// -1. The harness sleeps in poll meanwhile: spinning would keep the kernel's
// worker that delivers the key, which runs on the writer's CPU, waiting.
template <typename Done> std::int64_t WaitForFrame(PtyRun& run, std::size_t from, Done done) {
    std::int64_t deadline = NowNs() + 2000000000;
    while (NowNs() < deadline) {
        std::size_t chunks = run.Chunks.size();
        if (!ReadOutput(run, 100)) {
            return -1;
        }
        if (run.Chunks.size() > chunks && done(std::string_view(run.Bytes).substr(from))) {
            return run.Chunks.back().Time;
        }
    }
    return -1;
}

void SleepMs(int milliseconds) {
    timespec pause{0, long(milliseconds) * 1000000};
    nanosleep(&pause, nullptr);
}

void EndRun(PtyRun& run) {
    kill(run.Program, SIGTERM);
    FinishPtyRun(run);
}

// No letter that ends a control sequence TerminalFrame sends.
const std::string Letters = "abefgijknoprstuvwxyz";

// Types `count` letters one at a time, each when the one before has been
// shown, and notes how long each took to come back. With a field limit, Home
// goes back to the field's start before the limit, and each letter differs
// from the one it overwrites. False when a letter did not come back.
bool TypeLetters(PtyRun& run, int count, int fieldLimit, std::vector<double>& latencies) {
    int column = 1;
    int pass = 0;
    while (int(latencies.size()) < count) {
        if (fieldLimit > 0 && column == fieldLimit) {
            std::size_t from = run.Bytes.size();
            WriteKeys(run, "\x1b[H"); // Home
            if (WaitForFrame(run, from, [](std::string_view b) { return !b.empty(); }) < 0) {
                return false;
            }
            column = 1;
            ++pass;
            SleepMs(3);
            continue;
        }
        char letter = Letters[std::size_t(pass + column) % Letters.size()];
        std::size_t from = run.Bytes.size();
        std::int64_t sent = NowNs();
        WriteKeys(run, std::string_view(&letter, 1));
        std::int64_t shown = WaitForFrame(
            run, from, [letter](std::string_view b) { return ShowsLetter(b, letter); });
        if (shown < 0) {
            return false;
        }
        latencies.push_back(double(shown - sent) / 1e6);
        ++column;
        SleepMs(3);
    }
    return true;
}

void AddLatencies(std::vector<double> latencies, std::vector<double>& p99,
                  std::vector<double>& median) {
    std::sort(latencies.begin(), latencies.end());
    p99.push_back(latencies[latencies.size() * 99 / 100 - 1]);
    median.push_back(latencies[latencies.size() / 2]);
}

bool MeasureProgramLatency(const char* binary, LatencyFigures& figures) {
    WorkDirectory directory;
    PtyRun run;
    if (!StartPtyRun(run, binary, ProgramEnvironment(directory), directory.Path.string())) {
        return false;
    }
    WaitForQuiet(run, SettledMs); // the title
    WriteKeys(run, " ");
    WaitForQuiet(run, SettledMs); // the form, in its first field
    std::vector<double> latencies;
    bool typed = TypeLetters(run, LatencyKeys, FormFields[0].MaxLen, latencies);
    EndRun(run);
    if (typed) {
        AddLatencies(latencies, figures.P99Ms, figures.MedianMs);
    }
    return typed;
}

void MeasureEchoLatency(LatencyFigures& figures) {
    WorkDirectory directory;
    PtyRun run;
    if (!StartPtyRun(run, EchoBinary, ProgramEnvironment(directory), directory.Path.string())) {
        return;
    }
    SleepMs(100);
    std::vector<double> latencies;
    bool typed = TypeLetters(run, LatencyKeys, 0, latencies);
    EndRun(run);
    if (typed) {
        AddLatencies(latencies, figures.P99Ms, figures.MedianMs);
    }
}

// The program, the baseline and the echo in turn, so that all meet the
// same load.
void MeasureLatency(ProcessFigures& figures, int runs) {
    for (int r = 0; r < runs; ++r) {
        if (!MeasureProgramLatency(ProgramBinary, figures.Latency)) {
            ++figures.FailedLatencyRuns;
        }
        if (*BaselineBinary != '\0') {
            MeasureProgramLatency(BaselineBinary, figures.BaselineLatency);
        }
        MeasureEchoLatency(figures.Echo);
    }
}

void MeasureIdle(ProcessFigures& figures, int runs) {
    for (int r = 0; r < runs; ++r) {
        WorkDirectory directory;
        PtyRun run;
        if (!StartPtyRun(run, ProgramBinary, ProgramEnvironment(directory),
                         directory.Path.string())) {
            ++figures.FailedIdleRuns;
            continue;
        }
        WaitForQuiet(run, SettledMs);
        std::int64_t cpuBefore = ProcessCpuNs(run.Program);
        std::int64_t start = NowNs();
        std::int64_t end = start + std::int64_t(IdleSeconds) * 1000000000;
        while (NowNs() < end) {
            ReadOutput(run, int((end - NowNs()) / 1000000) + 1);
        }
        std::int64_t cpuAfter = ProcessCpuNs(run.Program);
        std::int64_t stop = NowNs();
        EndRun(run);
        if (cpuBefore < 0 || cpuAfter < 0) {
            ++figures.FailedIdleRuns;
            continue;
        }
        figures.IdleCpuMsPerS.push_back(double(cpuAfter - cpuBefore) / 1e6 /
                                        (double(stop - start) / 1e9));
    }
}

void MeasureTrivial(ProcessFigures& figures, int runs) {
    for (int r = 0; r < runs; ++r) {
        figures.TrivialRssKb.push_back(double(RunPlain(KORVID_TRIVIAL_BINARY).MaxRssKb));
        figures.TrivialStdcxxRssKb.push_back(
            double(RunPlain(KORVID_TRIVIAL_STDCXX_BINARY).MaxRssKb));
    }
}

} // namespace

ProcessFigures MeasureProcess(int runs, bool process, bool palette) {
    ProcessFigures figures;
    std::fprintf(stderr, "bench: %d full runs, keys typed ahead%s...\n", runs,
                 palette ? ", each in turn with one by the terminal's palette" : "");
    MeasureFullRuns(figures, runs, palette);
    if (palette) {
        std::fprintf(stderr, "bench: a full run in 256 colours by the palette and by cells, "
                             "and one of the counting build by the palette...\n");
        MeasurePaletteRunIn256Colours(FullRunKeys(), figures.Palette);
        MeasurePaletteCountingRun(figures.Palette);
    }
    if (!process) {
        return figures;
    }
    std::fprintf(stderr, "bench: %d full runs of the counting build...\n", runs);
    MeasureCountingRuns(figures, runs);
    int shortRuns = std::max(1, (runs + 1) / 2);
    std::fprintf(stderr, "bench: key latency, %d runs of %d keys, and as many of an echo...\n",
                 runs, LatencyKeys);
    MeasureLatency(figures, runs);
    std::fprintf(stderr, "bench: waiting on the title, %d runs of %d s...\n", shortRuns,
                 IdleSeconds);
    MeasureIdle(figures, shortRuns);
    MeasureTrivial(figures, runs);
    return figures;
}
