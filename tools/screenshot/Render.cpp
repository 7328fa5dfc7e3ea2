/*
 * Paints a text screen into an RGB image cell by cell. Each cell's code selects a glyph and its
 * attribute two palette colours, and every dot of the cell is then written in one or the other.
 */
#include "Render.h"

#include "console/MachineState.h"
#include "console/terminal/ColourMapping.h"

namespace {

constexpr Byte FirstLineCode = 0xC0;
constexpr Byte LastLineCode = 0xDF;

// Does no bounds check: x and y must lie inside the image.
void PutDot(RgbImage& shot, int x, int y, Rgb colour) {
    Byte* dot = &shot.Dots[std::size_t(y * shot.Width + x) * 3];
    dot[0] = colour.Red;
    dot[1] = colour.Green;
    dot[2] = colour.Blue;
}

void DrawCell(RgbImage& shot, int column, int row, Byte code, TextAttribute attribute,
              const Palette& dac, const CellFont& font) {
    Rgb fore = TextColourRgb(dac, attribute & 0x0F);
    // Three bits only, so blink never reaches the colour: 1Eh and 9Eh both give colour 14 on
    // colour 1.
    Rgb back = TextColourRgb(dac, (attribute >> 4) & 0x07);
    bool ninthRepeats = code >= FirstLineCode && code <= LastLineCode;
    for (int line = 0; line < GlyphRows; ++line) {
        Byte bits = font.Glyphs[code][line];
        int y = row * GlyphRows + line;
        for (int dot = 0; dot < CellDots; ++dot) {
            bool on = dot < 8 ? (bits >> (7 - dot)) & 1 : ninthRepeats && (bits & 1);
            PutDot(shot, column * CellDots + dot, y, on ? fore : back);
        }
    }
}

} // namespace

RgbImage RenderScreen(const ScreenImage& image, const Palette& dac, const CellFont& font) {
    RgbImage shot;
    shot.Width = ShotWidth;
    shot.Height = ShotHeight;
    shot.Dots.assign(std::size_t(ShotWidth * ShotHeight * 3), 0);
    // Two bytes per cell, code then attribute: cell 81 is column 1 of row 1, at bytes 162 and 163.
    for (int cell = 0; cell < ScreenCells; ++cell) {
        DrawCell(shot, cell % ScreenColumns, cell / ScreenColumns, image.Bytes[cell * 2],
                 image.Bytes[cell * 2 + 1], dac, font);
    }
    return shot;
}
