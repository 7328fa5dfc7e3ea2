// A text screen as a VGA in mode 3 shows it: 720 x 400 dots, each cell 9
// dots wide and 16 high.
#pragma once

#include "CellFont.h"
#include "console/Types.h"

#include <vector>

constexpr int CellDots = 9;
constexpr int ShotWidth = ScreenColumns * CellDots;
constexpr int ShotHeight = ScreenRows * GlyphRows;

// 8-bit red, green, blue per dot, rows from the top.
struct RgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<Byte> Dots;
};

// The colours through `dac` as the attribute controller maps them. Bit 7
// of an attribute is blink (the VGA's default), drawn in its visible phase;
// the cursor is not drawn. The ninth dot of a cell repeats the eighth for
// the line-drawing codes C0h-DFh, so that lines join, and is background
// otherwise.
RgbImage RenderScreen(const ScreenImage& image, const Palette& dac, const CellFont& font);
