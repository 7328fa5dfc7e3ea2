// The text form of a picture: the one a person reads and changes in a diff.
//
//   # comment lines, and blank lines, may stand between the grids
//   text
//   |80 glyphs|        25 rows: the characters as a VGA shows them
//   fore
//   |80 hex digits|    25 rows: the foreground colour of each cell, 0-F
//   back
//   |80 hex digits|    25 rows: the background colour, 0-7; 8-F is the
//                      same colour with the blink bit set
//
// The bars keep each row exactly 80 cells wide, trailing blanks included.
// The glyphs are UTF-8; code 0x00 is written as U+2400 and 0xFF as U+00A0,
// every other code as the glyph a VGA draws for it.
#pragma once

#include "console/Types.h"

#include <string>
#include <string_view>

// Throws PictureError, naming the line, when `source` is not a picture.
ScreenImage ReadPictureText(std::string_view source);

// `comment` goes at the top, each of its lines behind "# ".
std::string WritePictureText(const ScreenImage& image, std::string_view comment);
