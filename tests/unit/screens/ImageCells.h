// Reading the cells of a ScreenImage in the tests, and the few code page 437
// glyphs the tests write as UTF-8.
#pragma once

#include "console/Types.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

inline Byte CharOf(const ScreenImage& image, int column, int row) {
    return image.Bytes[((row - 1) * ScreenColumns + column - 1) * 2];
}
inline Byte AttributeOf(const ScreenImage& image, int column, int row) {
    return image.Bytes[((row - 1) * ScreenColumns + column - 1) * 2 + 1];
}
inline int ForegroundOf(const ScreenImage& image, int column, int row) {
    return AttributeOf(image, column, row) & 0x0F;
}
inline int BackgroundOf(const ScreenImage& image, int column, int row) {
    return (AttributeOf(image, column, row) >> 4) & 0x07;
}

// The characters of `count` cells of `row` from `column`.
inline std::string CellText(const ScreenImage& image, int row, int column = 1,
                            int count = ScreenColumns) {
    std::string text;
    for (int c = column; c < column + count; ++c) {
        text += static_cast<char>(CharOf(image, c, row));
    }
    return text;
}

// ASCII, and the non-ASCII glyphs that the pictures' texts use.
inline std::string Cp437(std::string_view utf8) {
    struct Glyph {
        std::string_view Utf8;
        char Code;
    };
    constexpr Glyph Glyphs[] = {{"─", '\xC4'}, {"∙", '\xF9'}};
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out += utf8[i++];
            continue;
        }
        bool known = false;
        for (const Glyph& glyph : Glyphs) {
            if (utf8.substr(i, glyph.Utf8.size()) == glyph.Utf8) {
                out += glyph.Code;
                i += glyph.Utf8.size();
                known = true;
                break;
            }
        }
        if (!known) {
            throw std::invalid_argument("a glyph the tests do not know");
        }
    }
    return out;
}

// Blank as a VGA shows it: the blank, code 0 and code 255.
inline bool IsBlankCode(Byte code) {
    return code == ' ' || code == 0 || code == 0xFF;
}
