// Code page 437 beside Unicode: the glyph a VGA text screen draws for each
// code, and the code that a character typed on a terminal stands for.
#pragma once

#include "console/Types.h"

// What a VGA shows for `code`: 1-31 and 127 as their graphic glyphs (U+263A
// for 1, U+2302 for 127), 0 and 255 as a blank (U+0020).
char32_t LookUpGlyph(Byte code);

struct Utf8Glyph {
    char Bytes[4];
    int Length;
};
// The same glyph as UTF-8 bytes.
const Utf8Glyph& LookUpGlyphUtf8(Byte code);

// The code page 437 code of a character: printable ASCII is itself (a space
// is 32), every other glyph above its code, and a few alternates that other
// tables use (U+03B2 for 0xE1, U+03BC for 0xE6, U+2126 for 0xEA, U+2208 for
// 0xEE, U+25B6/U+25C0 for 0x10/0x11, U+00A0 for 0xFF). False when code page
// 437 has no such character; `code` is then left alone.
bool LookUpCp437Code(char32_t character, Byte& code);
