// The glyphs of the picture sources: code page 437 as a VGA draws it, with
// 0x00 and 0xFF told apart from the blank.
#include "picture/PictureGlyphs.h"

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
    Utf8Glyph bytes = EncodeUtf8(glyph);
    out.append(bytes.Bytes, std::size_t(bytes.Length));
}

char32_t TakeUtf8(std::string_view text, std::size_t& position) {
    char32_t glyph;
    if (!DecodeUtf8(text, position, glyph)) {
        throw PictureError{"not UTF-8"};
    }
    return glyph;
}
