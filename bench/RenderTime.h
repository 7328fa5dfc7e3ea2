// The time TerminalFrame takes to put one fade frame together (Google
// Benchmark): colours resolved from the DAC and the frame drawn against the
// shadow, in 24-bit colour.
#pragma once

#include "FadeFrames.h"

#include <string>
#include <vector>

struct RenderTime {
    std::string Name;
    // Median over the repetitions, in microseconds per frame.
    double Microseconds = 0;
};

// Per picture, one figure for the frames of a whole fade in turn and one for
// the heaviest frame, in which every coloured cell changes.
std::vector<RenderTime> MeasureRenderTimes(const std::vector<PictureFades>& pictures,
                                           int repetitions);
