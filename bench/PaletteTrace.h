// What a whole run's output shows of fades by the terminal's palette. The
// output is cut into its frames (synchronised output, ESC [ ? 2026 h to
// ESC [ ? 2026 l, each as written, brackets and all); a frame that sets
// palette entries (OSC 4) is a fade's. A fade begins where the entries set
// turn from darkening to brightening or back, or at a frame that also draws
// cells (a fade's first: the new picture, drawn in the entries' indexes,
// or the cursor hidden); its steps are the frames that set entries and do
// nothing else.
#pragma once

#include <string_view>
#include <vector>

struct PaletteFade {
    bool Brightens = false;
    int FirstBytes = 0; // its first frame, which may draw
    int Steps = 0;
    long StepBytes = 0;
    int LargestStep = 0;
    // Frames after the first that drew more than entries.
    int DrawingFrames = 0;
};

struct PaletteTrace {
    // From the first that brightens (those before run over the blank
    // screen of the start), in order.
    std::vector<PaletteFade> Fades;
    long Bytes = 0; // the whole output
    long StepBytes = 0;
};

PaletteTrace TracePaletteFades(std::string_view output);

// The fades of a whole run, title in, title out, form in, form out and
// closing in: the index of the picture (0 title, 1 form, 2 closing) of
// fade `fade`.
constexpr int RunFades = 5;
constexpr int PictureOfFade(int fade) {
    return fade / 2;
}

// The whole run's five fades went by the palette: each as the fade it is
// (in, out, in, out, in), of at least `leastSteps` steps, with no frame
// after its first that drew cells.
bool WentByPalette(const PaletteTrace& trace, int leastSteps);
