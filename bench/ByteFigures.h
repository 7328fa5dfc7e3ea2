// Bytes per fade frame: what TerminalFrame sends for every palette write of a
// real fade, beside the harness's smallest encoding and a naive repaint of
// the same frames, and what it sends on the Linux console.
#pragma once

#include "FadeFrames.h"

#include <string>
#include <vector>

struct PictureBytes {
    std::string Name;
    int Frames = 0;
    // Means per fade frame, in 24-bit colour. A frame of a fade need not
    // send a blank cell's foreground; the frame after the fade that brings
    // those cells up to date is counted in with the fade's.
    double Ours = 0;
    double Smallest = 0;         // every change of glyph or colour
    double SmallestSameLook = 0; // every change that can be seen
    double Naive = 0;
    // On the Linux console whose palette repaints the screen (VGA text, 8
    // bits a pixel), and on a truecolour framebuffer, where each cell whose
    // colour changed is drawn again: mean and largest frame.
    double Console = 0;
    int ConsoleLargest = 0;
    double ConsoleRedraw = 0;
    int ConsoleRedrawLargest = 0;
    // Every frame of every encoding, played on a model terminal, showed the
    // frame's cells (after the fade, exactly).
    bool OursCorrect = false;
    bool SmallestCorrect = false;
};

std::vector<PictureBytes> MeasureBytes(const std::vector<PictureFades>& pictures);
