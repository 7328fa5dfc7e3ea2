// Code page 437 beside Unicode: the glyph a VGA text screen draws for each
// code, the code that a character typed on a terminal stands for, and UTF-8
// both ways. The one home of these for the program, its tools and tests.
#pragma once

#include "console/Types.h"

#include <cstddef>
#include <string_view>

// What a VGA shows for `code`: 1-31 and 127 as their graphic glyphs (U+263A
// for 1, U+2302 for 127), 0 and 255 as a blank (U+0020).
char32_t LookUpGlyph(Byte code);

struct Utf8Glyph {
    char Bytes[4];
    int Length;
};

// A character (up to U+10FFFF) as UTF-8.
constexpr Utf8Glyph EncodeUtf8(char32_t c) {
    Utf8Glyph glyph{};
    if (c < 0x80) {
        glyph.Bytes[0] = static_cast<char>(c);
        glyph.Length = 1;
    } else if (c < 0x800) {
        glyph.Bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        glyph.Bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        glyph.Length = 2;
    } else if (c < 0x10000) {
        glyph.Bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        glyph.Bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        glyph.Bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        glyph.Length = 3;
    } else {
        glyph.Bytes[0] = static_cast<char>(0xF0 | (c >> 18));
        glyph.Bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        glyph.Bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        glyph.Bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        glyph.Length = 4;
    }
    return glyph;
}

// Decodes the character at `position` of `text` into `character` and moves
// past it. False for a malformed or cut-off sequence; nothing moves then.
bool DecodeUtf8(std::string_view text, std::size_t& position, char32_t& character);
// The same glyph as UTF-8 bytes.
const Utf8Glyph& LookUpGlyphUtf8(Byte code);

// The code page 437 code of a character: printable ASCII is itself (a space
// is 32), every other glyph above its code, and a few alternates that other
// tables use (U+03B2 for 0xE1, U+03BC for 0xE6, U+2126 for 0xEA, U+2208 for
// 0xEE, U+25B6/U+25C0 for 0x10/0x11, U+00A0 for 0xFF). False when code page
// 437 has no such character; `code` is then left alone.
bool LookUpCp437Code(char32_t character, Byte& code);
