// The terminal's character sets against a second opinion on each side: the
// glyphs a VGA draws for code page 437 (cp437-glyphs.tsv, the reference
// table) and what the C library's iconv says each byte of an 8-bit set is.
#include "console/terminal/CharacterSet.h"
#include "unit/console/terminal/Cp437Reference.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>
#include <vector>

namespace {

const std::vector<char32_t>& ReferenceGlyphs() {
    static const std::vector<char32_t> glyphs = ReadCp437Reference(CP437_GLYPHS_TSV);
    return glyphs;
}

std::string Utf8(char32_t c) {
    Utf8Glyph glyph = EncodeUtf8(c);
    return std::string(glyph.Bytes, std::size_t(glyph.Length));
}

// iconv's table of an 8-bit set: what each byte from 0x80 stands for.
EightBitTable IconvTable(const char* codeset) {
    EightBitTable table{};
    iconv_t converter = iconv_open("UTF-32LE", codeset);
    EXPECT_NE(converter, iconv_t(-1)) << codeset;
    for (int byte = 0; byte < 256; ++byte) {
        char in[1] = {char(byte)};
        char32_t out = 0;
        char* inAt = in;
        char* outAt = reinterpret_cast<char*>(&out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        bool converted = iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != std::size_t(-1);
        table.Characters[byte] = converted && outLeft == 0 ? out : 0;
    }
    iconv_close(converter);
    return table;
}

// The byte iconv gives for `c` in `codeset`, or -1.
int IconvByte(const char* codeset, char32_t c) {
    iconv_t converter = iconv_open(codeset, "UTF-32LE");
    char out[4] = {};
    char* inAt = reinterpret_cast<char*>(&c);
    char* outAt = out;
    std::size_t inLeft = sizeof c, outLeft = sizeof out;
    bool converted = iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != std::size_t(-1);
    iconv_close(converter);
    return converted && outLeft == sizeof out - 1 ? Byte(out[0]) : -1;
}

std::string BytesOf(const GlyphEncoding& glyphs, int code) {
    return std::string(glyphs.Bytes[code].Bytes, std::size_t(glyphs.Bytes[code].Length));
}

// What a terminal of the set shows for a code's bytes: the set's own
// character, or the DEC graphics set's.
char32_t ShownInSet(const TerminalCharacterSet& set, const EightBitTable& table, int code) {
    Byte byte = Byte(set.Glyphs.Bytes[code].Bytes[0]);
    if (set.Glyphs.Shifted[code]) {
        for (char32_t c = 0x20; c < 0x2700; ++c) {
            if (DecGraphicsByte(c) == byte) {
                return c;
            }
        }
        return 0;
    }
    return byte < 0x80 ? char32_t(byte) : table.Characters[byte];
}

TEST(CharacterSetTest, Utf8IsEachGlyphAsTheReferenceHasIt) {
    TerminalCharacterSet set;
    MakeUtf8Set(set);
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(BytesOf(set.Glyphs, code), Utf8(ReferenceGlyphs()[code]));
        EXPECT_FALSE(set.Glyphs.Shifted[code]);
        Byte out[4];
        EXPECT_EQ(TranslateIncoming(set, Byte(code), out), 1);
        EXPECT_EQ(out[0], code);
    }
    EXPECT_FALSE(set.Glyphs.UsesShift);
}

// A code page 437 terminal shows each byte as the reference says: every
// code goes as itself where that is a glyph there, the controls and DEL as
// another byte (never a control). What it sends comes back to the code it
// shows.
TEST(CharacterSetTest, Cp437GoesAsTheBytesThemselves) {
    TerminalCharacterSet set;
    MakeCp437Set(set);
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        ASSERT_EQ(set.Glyphs.Bytes[code].Length, 1);
        Byte sent = Byte(set.Glyphs.Bytes[code].Bytes[0]);
        EXPECT_TRUE(sent >= 0x20 && sent != 0x7F && sent != 0xFF) << int(sent);
        bool glyphThere = (code >= 0x20 && code < 0x7F) || (code >= 0x80 && code < 0xFF);
        if (glyphThere) {
            EXPECT_EQ(sent, code);
        }
        if (code >= 0x80 && code < 0xFF) {
            Byte out[4];
            int length = TranslateIncoming(set, Byte(code), out);
            std::string text(reinterpret_cast<char*>(out), std::size_t(length));
            std::size_t position = 0;
            char32_t character = 0;
            ASSERT_TRUE(DecodeUtf8(text, position, character));
            Byte back = 0;
            ASSERT_TRUE(LookUpCp437Code(character, back));
            EXPECT_EQ(back, code);
        }
    }
    EXPECT_FALSE(set.Glyphs.UsesShift);
}

struct EightBitCase {
    const char* Codeset;
    bool DecGraphics;
};

class EightBitSetTest : public ::testing::TestWithParam<EightBitCase> {};

// In an 8-bit set: no byte of 0x80-0x9F ever (a C1 control there); each
// glyph the set has goes as iconv's byte for it; the rest, line drawing
// first, as the DEC set's where the terminal has it; never a byte the set
// leaves undefined. The pictures' glyphs each come out as something.
TEST_P(EightBitSetTest, EachCodeIsTheSetsOwnGlyphOrTheNearest) {
    EightBitCase c = GetParam();
    EightBitTable table = IconvTable(c.Codeset);
    TerminalCharacterSet set;
    MakeEightBitSet(set, table, c.DecGraphics);
    const std::vector<char32_t>& reference = ReferenceGlyphs();
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        ASSERT_EQ(set.Glyphs.Bytes[code].Length, 1);
        Byte sent = Byte(set.Glyphs.Bytes[code].Bytes[0]);
        EXPECT_FALSE(sent < 0x20 || (sent >= 0x7F && sent < 0xA0)) << int(sent);
        EXPECT_TRUE(c.DecGraphics || !set.Glyphs.Shifted[code]);
        char32_t glyph = reference[code];
        int own = glyph >= 0xA0 ? IconvByte(c.Codeset, glyph) : -1;
        if (own >= 0xA0) {
            EXPECT_EQ(sent, own);
            EXPECT_FALSE(set.Glyphs.Shifted[code]);
        }
        EXPECT_NE(ShownInSet(set, table, code), char32_t(0));
    }
    // The form's box line, and its closing picture's shades.
    if (c.DecGraphics) {
        EXPECT_EQ(ShownInSet(set, table, 0xC4), U'─');
        EXPECT_EQ(ShownInSet(set, table, 0xB3), U'│');
        EXPECT_EQ(ShownInSet(set, table, 0xDA), U'┌');
        // A double corner as the single one where the set has none.
        char32_t corner = IconvByte(c.Codeset, U'╔') >= 0xA0 ? U'╔' : U'┌';
        EXPECT_EQ(ShownInSet(set, table, 0xC9), corner);
        EXPECT_EQ(ShownInSet(set, table, 0xB0), U'▒');
    } else {
        EXPECT_EQ(ShownInSet(set, table, 0xC4), U'-');
        EXPECT_EQ(ShownInSet(set, table, 0xB3), U'|');
    }
    EXPECT_EQ(set.Glyphs.UsesShift, c.DecGraphics);
}

INSTANTIATE_TEST_SUITE_P(Sets, EightBitSetTest,
                         ::testing::Values(EightBitCase{"ISO-8859-1", true},
                                           EightBitCase{"ISO-8859-15", true},
                                           EightBitCase{"KOI8-R", true},
                                           EightBitCase{"ISO-8859-1", false},
                                           EightBitCase{"CP1251", true}));

// KOI8-R has the double box lines (0xA0-0xBF); its single ones lie in
// 0x80-0x9F, which are never sent, so those come from the DEC set.
TEST(CharacterSetTest, Koi8rDrawsItsOwnDoubleLinesAndTheDecSetsSingleOnes) {
    EightBitTable table = IconvTable("KOI8-R");
    TerminalCharacterSet set;
    MakeEightBitSet(set, table, true);
    EXPECT_EQ(Byte(set.Glyphs.Bytes[0xCD].Bytes[0]), IconvByte("KOI8-R", U'═'));
    EXPECT_TRUE(set.Glyphs.Shifted[0xC4]);
    EXPECT_EQ(set.Glyphs.Bytes[0xC4].Bytes[0], 'q');
}

// Typed bytes of the set come in as their characters; its C1 bytes, and
// those it has no character for, pass as they are.
TEST(CharacterSetTest, Latin1TypingComesInAsItsCharacters) {
    TerminalCharacterSet set;
    MakeEightBitSet(set, IconvTable("ISO-8859-1"), true);
    struct Case {
        Byte In;
        std::string Out;
    };
    for (Case c : std::initializer_list<Case>{
             {'a', "a"}, {0xE9, "é"}, {0xFC, "ü"}, {0xA3, "£"}, {0x9B, "\x9b"}, {0x85, "\x85"}}) {
        Byte out[4];
        int length = TranslateIncoming(set, c.In, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), std::size_t(length)), c.Out)
            << int(c.In);
    }
}

} // namespace
