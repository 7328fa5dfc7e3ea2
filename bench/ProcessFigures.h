// Figures of the whole program, run on a pseudo-terminal: the fades' cadence
// and length, key to screen latency, CPU use, heap allocations and peak
// memory.
#pragma once

#include <vector>

// Each vector holds one value per run (or per fade), for the medians.
struct ProcessFigures {
    // Full runs with every key typed ahead.
    std::vector<double> FrameIntervalMs; // mean interval of the fade frames seen
    std::vector<double> CpuPercent;      // (user + sys) / wall
    std::vector<double> MaxRssKb;
    std::vector<double> WallMs;
    int FailedRuns = 0;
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
    // Keys typed one at a time into the first field.
    std::vector<double> LatencyP99Ms;
    std::vector<double> LatencyMedianMs;
    int FailedLatencyRuns = 0;
    // The same through a program that only echoes: the floor.
    std::vector<double> EchoP99Ms;
    std::vector<double> EchoMedianMs;
    // Waiting on the title picture.
    std::vector<double> IdleCpuMsPerS;
    int FailedIdleRuns = 0;
    // Trivial programs started the same way, for the memory floor.
    std::vector<double> TrivialRssKb;
    std::vector<double> TrivialStdcxxRssKb;
};

ProcessFigures MeasureProcess(int runs);
