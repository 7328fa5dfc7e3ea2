// Figures of the whole program, run on a pseudo-terminal: the fades' cadence
// and length, key to screen latency, CPU use, heap allocations and peak
// memory.
#pragma once

#include <vector>

// Each vector holds one value per run (or per fade), for the medians.

// Full runs with every key typed ahead.
struct RunFigures {
    std::vector<double> FrameIntervalMs; // mean interval of the fade frames seen
    std::vector<double> CpuPercent;      // (user + sys) / wall
    std::vector<double> MaxRssKb;
    std::vector<double> WallMs;
    std::vector<double> Bytes; // written in the whole run
};

// Keys typed one at a time, each when the one before has been shown.
struct LatencyFigures {
    std::vector<double> P99Ms;
    std::vector<double> MedianMs;
};

// Whole runs on a terminal that keeps a palette of its own (the harness
// answering OSC 4 as xterm does), keys typed ahead, in 24-bit colour, in
// turn with the runs on the same terminal without (ProcessFigures::Full);
// only those whose frames showed the fades going by the palette and whose
// palette was given back.
struct PaletteRunFigures {
    RunFigures Full;
    int FailedRuns = 0;
    int NotByPalette = 0; // ran, but not so
    // Per run: the mean step frame of each picture's fades (title, form,
    // closing), the largest of all, and the frame that draws each picture.
    std::vector<double> StepBytes[3];
    std::vector<double> LargestStep;
    std::vector<double> DrawBytes[3];
    // Once each (their bytes are the same every run): in 256 colours
    // (no COLORTERM), by the palette and by repainting cells; and the
    // counting build by the palette.
    std::vector<double> Bytes256Palette;
    std::vector<double> Bytes256Cells;
    int Failed256Runs = 0;
    std::vector<double> RunAllocations;
    std::vector<double> StartupAllocations;
    int FailedCountingRuns = 0;
};

struct ProcessFigures {
    RunFigures Full;
    int FailedRuns = 0;
    // The same of the baseline build (BENCH_BASELINE_PROGRAM), in turn with
    // this one's.
    RunFigures BaselineFull;
    int FailedBaselineRuns = 0;
    // The same runs of the counting build.
    std::vector<double> FadeOutMs; // from FadeOut's start to its end
    std::vector<double> FadeInMs;
    std::vector<double> LoggedIntervalMs; // between palette writes, from the log
    std::vector<double> FramePresentUs;   // a palette write's frame drawn and written
    std::vector<double> KeyPresentUs;     // the frame before each key wait, the same
    std::vector<double> RunAllocations;
    std::vector<double> AllocationsPerKey;
    std::vector<double> StartupAllocations;
    int FailedCountingRuns = 0;
    // Keys typed into the first field, of this build and the baseline.
    LatencyFigures Latency;
    int FailedLatencyRuns = 0;
    LatencyFigures BaselineLatency;
    // The same through a program that only echoes: the floor.
    LatencyFigures Echo;
    // Waiting on the title picture.
    std::vector<double> IdleCpuMsPerS;
    int FailedIdleRuns = 0;
    // Trivial programs started the same way, for the memory floor.
    std::vector<double> TrivialRssKb;
    std::vector<double> TrivialStdcxxRssKb;
    PaletteRunFigures Palette;
};

// `process`: the figures above; `palette`: the runs by the palette, with
// the full runs they go in turn with.
ProcessFigures MeasureProcess(int runs, bool process, bool palette);
