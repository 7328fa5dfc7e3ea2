// The code page 437 table both ways: what the display draws for a code, and
// the code a typed character stands for.
#include "console/terminal/Cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Utf8Of(Byte code) {
    const Utf8Glyph& glyph = LookUpGlyphUtf8(code);
    return std::string(glyph.Bytes, std::size_t(glyph.Length));
}

TEST(Cp437Test, GlyphsAreThoseAVgaDraws) {
    struct Case {
        Byte Code;
        char32_t Glyph;
        const char* Utf8;
    };
    for (Case c : std::initializer_list<Case>{
             {0, U' ', " "},   {1, U'☺', "☺"},   {7, U'•', "•"},   {13, U'♪', "♪"},
             {27, U'←', "←"},  {32, U' ', " "},  {'A', U'A', "A"}, {'~', U'~', "~"},
             {127, U'⌂', "⌂"}, {130, U'é', "é"}, {156, U'£', "£"}, {176, U'░', "░"},
             {177, U'▒', "▒"}, {178, U'▓', "▓"}, {196, U'─', "─"}, {219, U'█', "█"},
             {220, U'▄', "▄"}, {221, U'▌', "▌"}, {222, U'▐', "▐"}, {223, U'▀', "▀"},
             {225, U'ß', "ß"}, {249, U'∙', "∙"}, {254, U'■', "■"}, {255, U' ', " "}}) {
        SCOPED_TRACE(int(c.Code));
        EXPECT_EQ(LookUpGlyph(c.Code), c.Glyph);
        EXPECT_EQ(Utf8Of(c.Code), c.Utf8);
    }
}

TEST(Cp437Test, EveryGlyphButTheBlanksLeadsBackToItsCode) {
    for (int code = 1; code < 255; ++code) {
        SCOPED_TRACE(code);
        Byte found = 0;
        ASSERT_TRUE(LookUpCp437Code(LookUpGlyph(Byte(code)), found));
        EXPECT_EQ(found, code);
    }
}

TEST(Cp437Test, TypedCharactersAndAlternates) {
    struct Case {
        char32_t Character;
        int Code; // -1: not in code page 437
    };
    for (Case c : std::initializer_list<Case>{{U' ', 32},
                                              {U'a', 'a'},
                                              {U'β', 0xE1},
                                              {U'μ', 0xE6},
                                              {U'µ', 0xE6},
                                              {U'Ω', 0xEA},
                                              {U'Ω', 0xEA},
                                              {U'∈', 0xEE},
                                              {U'▶', 0x10},
                                              {U'◀', 0x11},
                                              {0x00A0, 0xFF},
                                              {U'€', -1},
                                              {U'¸', -1},
                                              {0x1F600, -1},
                                              {0x0001, -1},
                                              {0x007F, -1},
                                              {0x0000, -1},
                                              {0x10FFFF, -1}}) {
        SCOPED_TRACE(std::to_string(std::uint32_t(c.Character)));
        Byte code = 77;
        EXPECT_EQ(LookUpCp437Code(c.Character, code), c.Code >= 0);
        EXPECT_EQ(code, c.Code >= 0 ? c.Code : 77);
    }
}

} // namespace
