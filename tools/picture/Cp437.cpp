// Code page 437 as a VGA draws it, and UTF-8 for the picture sources.
#include "picture/Cp437.h"

#include "console/terminal/Cp437.h"

#include "picture/PictureError.h"

namespace {

// Picture sources keep 0x00 and 0xFF apart from the blank so that a picture
// brought in from a .BIN file goes back out byte for byte.
constexpr char32_t NulGlyph = 0x2400; // SYMBOL FOR NULL
constexpr char32_t FfGlyph = 0x00A0;  // NO-BREAK SPACE

} // namespace

char32_t GlyphOfCode(Byte code) {
    if (code == 0x00) {
        return NulGlyph;
    }
    if (code == 0xFF) {
        return FfGlyph;
    }
    return LookUpGlyph(code);
}

int CodeOfGlyph(char32_t glyph) {
    if (glyph == NulGlyph) {
        return 0x00;
    }
    Byte code;
    return LookUpCp437Code(glyph, code) ? code : -1;
}

void AppendUtf8(std::string& out, char32_t glyph) {
    if (glyph < 0x80) {
        out += static_cast<char>(glyph);
    } else if (glyph < 0x800) {
        out += static_cast<char>(0xC0 | (glyph >> 6));
        out += static_cast<char>(0x80 | (glyph & 0x3F));
    } else if (glyph < 0x10000) {
        out += static_cast<char>(0xE0 | (glyph >> 12));
        out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (glyph & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (glyph >> 18));
        out += static_cast<char>(0x80 | ((glyph >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (glyph & 0x3F));
    }
}

namespace {

// Continuation bytes after a lead byte, or -1 for a byte that cannot lead.
int ContinuationCount(unsigned char lead) {
    if (lead < 0x80) {
        return 0;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 1;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 2;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 3;
    }
    return -1;
}

} // namespace

char32_t TakeUtf8(std::string_view text, std::size_t& position) {
    unsigned char lead = static_cast<unsigned char>(text[position]);
    int extra = ContinuationCount(lead);
    if (extra < 0 || position + extra >= text.size()) {
        throw PictureError{"not UTF-8"};
    }
    char32_t glyph = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0) != 0x80) {
            throw PictureError{"not UTF-8"};
        }
        glyph = (glyph << 6) | (next & 0x3F);
    }
    position += extra + 1;
    return glyph;
}
