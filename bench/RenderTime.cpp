#include "RenderTime.h"

#include "console/terminal/TerminalFrame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

struct FrameCycle {
    std::vector<const FadeFrame*> Frames;
    bool PaletteSteps;
};

// Draws the frames of `cycle` one after another, over and over: one
// iteration is one frame. The cycle ends where it starts, so the shadow is
// always the frame before.
void DrawCycle(benchmark::State& state, const FrameCycle* cycle) {
    auto picture = std::make_unique<TerminalPicture>();
    auto out = std::make_unique<OutputBuffer>();
    ClearOutput(*out);
    DrawClear(*picture, *out);
    DrawFrame(*picture, SourceOf(*cycle->Frames.back(), ColourMode::Direct24, false), *out);
    std::size_t next = 0;
    for (auto _ : state) {
        ClearOutput(*out);
        DrawFrame(*picture,
                  SourceOf(*cycle->Frames[next], ColourMode::Direct24, cycle->PaletteSteps), *out);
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
    std::vector<FrameCycle> cycles;
    cycles.reserve(pictures.size() * 2);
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
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& name = pictures[i].Name;
        benchmark::RegisterBenchmark(("fade frame, " + name).c_str(), DrawCycle, &cycles[i * 2])
            ->Repetitions(repetitions)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("heaviest frame, " + name).c_str(), DrawCycle,
                                     &cycles[i * 2 + 1])
            ->Repetitions(repetitions)
            ->Unit(benchmark::kMicrosecond);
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
