// PC Screen Fonts put in code page 437 order: through the Unicode table
// when there is one, in file order otherwise.
#include "CellFont.h"
#include "ScreenshotError.h"
#include "ScreenshotFixture.h"
#include "console/terminal/Cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Glyph g of these fonts has every row equal to g, so a glyph shows which
// one it was.
std::string GlyphRowsOfFont(int count) {
    std::string glyphs;
    for (int glyph = 0; glyph < count; ++glyph) {
        glyphs.append(GlyphRows, char(glyph));
    }
    return glyphs;
}

void AppendLittle16(std::string& out, unsigned value) {
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}

void AppendLittle32(std::string& out, unsigned value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(char(value >> shift & 0xFF));
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    Utf8Glyph glyph = EncodeUtf8(c);
    out.append(glyph.Bytes, std::size_t(glyph.Length));
}

// In these fonts glyph g is drawn for the character of code 255 - g, and
// each glyph also lists a two-character sequence first, which must not
// count: "A" then the character.
char32_t CharacterOfGlyph(int glyph) {
    return LookUpGlyph(Byte(255 - glyph));
}

std::string ReversedPsf1(bool withTable) {
    std::string psf = {0x36, 0x04, char(withTable ? 0x02 : 0x00), char(GlyphRows)};
    psf += GlyphRowsOfFont(256);
    if (withTable) {
        for (int glyph = 0; glyph < 256; ++glyph) {
            AppendLittle16(psf, CharacterOfGlyph(glyph));
            AppendLittle16(psf, 0xFFFE);
            AppendLittle16(psf, 'A');
            AppendLittle16(psf, 0x0301);
            AppendLittle16(psf, 0xFFFF);
        }
    }
    return psf;
}

std::string ReversedPsf2(int width) {
    std::string psf = "\x72\xB5\x4A\x86";
    AppendLittle32(psf, 0);         // version
    AppendLittle32(psf, 32);        // header size
    AppendLittle32(psf, 1);         // has a table
    AppendLittle32(psf, 256);       // glyphs
    AppendLittle32(psf, GlyphRows); // bytes per glyph
    AppendLittle32(psf, GlyphRows); // height
    AppendLittle32(psf, unsigned(width));
    psf += GlyphRowsOfFont(256);
    for (int glyph = 0; glyph < 256; ++glyph) {
        AppendUtf8(psf, CharacterOfGlyph(glyph));
        psf += "\xFE"
               "A\xCC\x81";
        psf += "\xFF";
    }
    return psf;
}

// Codes 0, 32 and 255 all show a blank, the first glyph listing U+0020.
bool IsBlankCode(int code) {
    return code == 0 || code == 32 || code == 255;
}

void ExpectReversed(const CellFont& font) {
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        int expected = IsBlankCode(code) ? 0 : 255 - code;
        EXPECT_EQ(font.Glyphs[code][0], Byte(expected));
        EXPECT_EQ(font.Glyphs[code][GlyphRows - 1], Byte(expected));
    }
}

TEST(CellFontTest, UnicodeTableOrdersTheGlyphs) {
    {
        SCOPED_TRACE("PSF1");
        ExpectReversed(ReadCellFont(ReversedPsf1(true)));
    }
    {
        SCOPED_TRACE("PSF2");
        ExpectReversed(ReadCellFont(ReversedPsf2(8)));
    }
}

TEST(CellFontTest, WithoutATableTheFileOrderIsTaken) {
    CellFont font = ReadCellFont(ReversedPsf1(false));
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(font.Glyphs[code][7], Byte(code));
    }
}

TEST(CellFontTest, RefusesWhatItCannotDraw) {
    std::string missing = ReversedPsf1(true);
    // The glyph drawn for code 0x41 lists U+0042 instead: no glyph is left
    // for "A" but those whose sequences start with it.
    std::size_t table = 4 + 256 * GlyphRows;
    std::size_t entryOfA = table + std::size_t(255 - 0x41) * 10;
    missing[entryOfA] = 'B';
    const std::pair<std::string, std::string> cases[] = {
        {missing, "no glyph for U+0041"},
        {ReversedPsf2(9), "not an 8 x 16 font"},
        {"not a font at all", "not a PSF font"},
        {ReversedPsf1(true).substr(0, 1000), "font file cut short"},
    };
    ExpectRefusals([](const std::string& bytes) { ReadCellFont(bytes); }, cases);
}

TEST(CellFontTest, TheConsoleFontHasEveryCodePage437Glyph) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    // Loading it would have thrown otherwise; a few glyphs as a VGA draws them.
    const CellFont& font = ScreenshotFont();
    for (int row = 0; row < GlyphRows; ++row) {
        EXPECT_EQ(font.Glyphs[0xDB][row], 0xFF) << "full block, row " << row;
        EXPECT_EQ(font.Glyphs[0x00][row], 0x00) << "code 0, row " << row;
        EXPECT_EQ(font.Glyphs[0xFF][row], 0x00) << "code 255, row " << row;
        EXPECT_EQ(font.Glyphs[0xDF][row], row < 7 ? 0xFF : 0x00) << "upper half, row " << row;
    }
}

} // namespace
