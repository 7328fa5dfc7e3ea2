// An 8 x 16 text-mode font for code page 437, read from a PC Screen Font
// (PSF version 1 or 2, gzipped or not) such as the Linux console's.
#pragma once

#include "console/Types.h"

#include <string>
#include <string_view>

constexpr int GlyphRows = 16;

// Row by row from the top; bit 7 of each row is the leftmost dot.
struct CellFont {
    Byte Glyphs[256][GlyphRows];
};

// Throws ScreenshotError, naming the file.
CellFont LoadCellFont(const std::string& path);

// `psf` is the font file uncompressed. A font with a Unicode table is put
// in code page 437 order through it (each code gets the glyph listed for
// the character a VGA draws for that code); one without is taken to be in
// that order already. Throws ScreenshotError when the font is not 8 x 16
// or lacks a glyph.
CellFont ReadCellFont(std::string_view psf);
