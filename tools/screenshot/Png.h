// PNG files of 8-bit RGB images, over zlib.
#pragma once

#include "Render.h"

#include <string>
#include <string_view>

// One IDAT chunk, no filtering, best compression: the same image always
// gives the same bytes.
std::string EncodePng(const RgbImage& image);

// Reads 8-bit RGB images without interlacing, any filters (what EncodePng
// writes, or an optimiser makes of it); throws ScreenshotError for anything
// else.
RgbImage DecodePng(std::string_view png);
