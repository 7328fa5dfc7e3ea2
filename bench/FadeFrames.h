// The frames of a real fade: the program's own FadeOut and FadeIn run on the
// scripted machine over each picture, and every palette write they make is
// kept with the screen and cursor shape of its moment.
#pragma once

#include "console/Types.h"
#include "console/terminal/TerminalFrame.h"

#include <string>
#include <vector>

struct FadeFrame {
    ScreenImage Screen;
    Palette Dac;
    bool CursorVisible;
};

struct PictureFades {
    std::string Name;
    // The picture fully shown, as before its FadeOut.
    FadeFrame Start;
    // FadeOut's 64 palette writes, then FadeIn's 66, on the same picture.
    std::vector<FadeFrame> Frames;
};

std::vector<PictureFades> CollectPictureFades();

// As the terminal machine puts a frame together on an 80 x 25 terminal.
FrameSource SourceOf(const FadeFrame& frame, ColourMode mode, bool paletteStep);
