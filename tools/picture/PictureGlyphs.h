// Code page 437 glyphs and UTF-8, for the picture sources (on top of the
// program's own code page 437 module, console/terminal/Cp437.h).
#pragma once

#include "console/Types.h"

#include <string>
#include <string_view>

// The glyph a picture source shows for a character code (never ambiguous:
// 0x00 and 0xFF have glyphs of their own).
char32_t GlyphOfCode(Byte code);

// The character code a glyph stands for, or -1.
int CodeOfGlyph(char32_t glyph);

void AppendUtf8(std::string& out, char32_t glyph);

// Decodes the character at `position` and moves past it; throws
// PictureError on a malformed sequence.
char32_t TakeUtf8(std::string_view text, std::size_t& position);
