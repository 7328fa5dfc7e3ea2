#include "RenderTime.h"

#include "console/terminal/LinuxConsole.h"
#include "console/terminal/TerminalFrame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

struct FrameCycle {
    std::vector<const FadeFrame*> Frames;
    bool PaletteSteps;
    ColourMode Mode = ColourMode::Direct24;
};

// As the terminal machine composes a frame: on the Linux console its
// palette first.
void Compose(TerminalPicture& picture, ConsolePalette& palette, const FadeFrame& frame,
             ColourMode mode, bool paletteStep, OutputBuffer& out) {
    if (IsLinuxConsole(mode)) {
        AppendConsolePalette(out, palette, frame.Dac);
    }
    DrawFrame(picture, SourceOf(frame, mode, paletteStep), out);
}

// Draws the frames of `cycle` one after another, over and over: one
// iteration is one frame. The cycle ends where it starts, so the shadow is
// always the frame before.
void DrawCycle(benchmark::State& state, const FrameCycle* cycle) {
    auto picture = std::make_unique<TerminalPicture>();
    auto out = std::make_unique<OutputBuffer>();
    ConsolePalette palette;
    ClearOutput(*out);
    DrawClear(*picture, *out);
    Compose(*picture, palette, *cycle->Frames.back(), cycle->Mode, false, *out);
    std::size_t next = 0;
    for (auto _ : state) {
        ClearOutput(*out);
        Compose(*picture, palette, *cycle->Frames[next], cycle->Mode, cycle->PaletteSteps, *out);
        benchmark::DoNotOptimize(out->Length);
        benchmark::ClobberMemory();
        next = next + 1 == cycle->Frames.size() ? 0 : next + 1;
    }
}

// Keeps every repetition's time per frame, by benchmark.
class RepetitionCollector : public benchmark::BenchmarkReporter {
  public:
    std::vector<std::string> Names;
    std::vector<std::vector<double>> Microseconds;

    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (Names.empty() || Names.back() != name) {
                Names.push_back(name);
                Microseconds.emplace_back();
            }
            double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Microseconds.back().push_back(seconds * 1e6);
        }
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

std::vector<RenderTime> MeasureRenderTimes(const std::vector<PictureFades>& pictures,
                                           int repetitions) {
    // Per picture: the whole fade and the heaviest frame in 24-bit colour,
    // then the whole fade on each kind of Linux console.
    constexpr std::size_t PerPicture = 4;
    std::vector<FrameCycle> cycles;
    cycles.reserve(pictures.size() * PerPicture);
    for (const PictureFades& fades : pictures) {
        FrameCycle whole;
        whole.PaletteSteps = true;
        whole.Frames.push_back(&fades.Start);
        for (const FadeFrame& frame : fades.Frames) {
            whole.Frames.push_back(&frame);
        }
        whole.Frames.pop_back(); // FadeIn ends where the cycle starts
        cycles.push_back(whole);
        // The picture and the first step of its FadeOut, in turn, every
        // cell exact: every coloured cell changes.
        FrameCycle heaviest;
        heaviest.PaletteSteps = false;
        heaviest.Frames = {&fades.Frames.front(), &fades.Start};
        cycles.push_back(heaviest);
        for (ColourMode mode : {ColourMode::ConsolePalette, ColourMode::ConsoleRedraw}) {
            FrameCycle console = whole;
            console.Mode = mode;
            cycles.push_back(console);
        }
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& name = pictures[i].Name;
        const char* kinds[PerPicture] = {"fade frame, ", "heaviest frame, ",
                                         "fade frame, Linux console (palette repaints), ",
                                         "fade frame, Linux truecolour framebuffer, "};
        for (std::size_t k = 0; k < PerPicture; ++k) {
            benchmark::RegisterBenchmark((kinds[k] + name).c_str(), DrawCycle,
                                         &cycles[i * PerPicture + k])
                ->Repetitions(repetitions)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    RepetitionCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::ClearRegisteredBenchmarks();
    std::vector<RenderTime> times;
    for (std::size_t i = 0; i < collector.Names.size(); ++i) {
        times.push_back({collector.Names[i], Median(collector.Microseconds[i])});
    }
    return times;
}
