// A screen drawn as the VGA draws it: nine dots a cell, the ninth repeating
// the eighth only for the line-drawing codes, and the BIOS colours.
#include "ScreenshotFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

bool EighthDotSomewhere(Byte code) {
    for (int line = 0; line < GlyphRows; ++line) {
        if (ScreenshotFont().Glyphs[code][line] & 1) {
            return true;
        }
    }
    return false;
}

TEST(RenderTest, NinthDotRepeatsTheEighthOnlyFromC0ToDF) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    struct Case {
        Byte Code;
        bool Repeats;
    };
    // Each code has its eighth dot lit somewhere, so a wrong rule shows.
    const Case cases[] = {
        {0xC0, true},  {0xC4, true},  {0xDA, true},  {0xDB, true},  {0xDF, true},
        {0xB0, false}, {0xB1, false}, {0xB2, false}, {0x08, false}, {0x5F, false},
    };
    const Rgb white{255, 255, 255};
    const Rgb blue{0, 0, 170};
    for (const Case& c : cases) {
        char name[16];
        std::snprintf(name, sizeof name, "code 0x%02X", c.Code);
        SCOPED_TRACE(name);
        ASSERT_TRUE(EighthDotSomewhere(c.Code));
        RgbImage shot = RenderScreen(ScreenOf(c.Code, 0x1F), BiosPalette(), ScreenshotFont());
        // Cell (3, 2): away from the edges of the picture.
        int left = 3 * CellDots;
        int top = 2 * GlyphRows;
        for (int line = 0; line < GlyphRows; ++line) {
            Rgb eighth = DotAt(shot, left + 7, top + line);
            Rgb ninth = DotAt(shot, left + 8, top + line);
            EXPECT_EQ(ninth, c.Repeats ? eighth : blue) << "line " << line;
        }
        EXPECT_EQ(DotAt(shot, left + 7, top),
                  (ScreenshotFont().Glyphs[c.Code][0] & 1) ? white : blue);
    }
}

TEST(RenderTest, ColoursAreTheBiosPaletteWithBlinkNotBright) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    struct Case {
        TextAttribute Attribute;
        Rgb Fore;
        Rgb Back;
    };
    const Case cases[] = {
        {0x07, {170, 170, 170}, {0, 0, 0}},
        {0x06, {170, 85, 0}, {0, 0, 0}}, // brown: DAC entry 20, not 6
        {0x1E, {255, 255, 85}, {0, 0, 170}},
        {0x4A, {85, 255, 85}, {170, 0, 0}},
        {0xF8, {85, 85, 85}, {170, 170, 170}}, // blink: background stays dark
        {0x9D, {255, 85, 255}, {0, 0, 170}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Attribute));
        RgbImage shot = RenderScreen(ScreenOf(0xDD, c.Attribute), BiosPalette(), ScreenshotFont());
        // 0xDD (left half block) lights dots 0-3 and leaves 4-8 dark.
        EXPECT_EQ(DotAt(shot, 0, 5), c.Fore);
        EXPECT_EQ(DotAt(shot, 6, 5), c.Back);
        EXPECT_EQ(DotAt(shot, ShotWidth - 9, ShotHeight - 1), c.Fore);
    }
}

TEST(RenderTest, EachCellHasItsOwnGlyphAndPlace) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    ScreenImage image = ScreenOf(' ', 0x07);
    image.Bytes[(24 * ScreenColumns + 79) * 2] = 0xDB; // bottom right: full block
    image.Bytes[(0 * ScreenColumns + 1) * 2] = 0xDB;   // top, second column
    RgbImage shot = RenderScreen(image, BiosPalette(), ScreenshotFont());
    ASSERT_EQ(shot.Width, 720);
    ASSERT_EQ(shot.Height, 400);
    const Rgb grey{170, 170, 170};
    const Rgb black{0, 0, 0};
    EXPECT_EQ(DotAt(shot, 719, 399), grey);
    EXPECT_EQ(DotAt(shot, 711, 384), grey);
    EXPECT_EQ(DotAt(shot, 710, 399), black);
    EXPECT_EQ(DotAt(shot, 9, 0), grey);
    EXPECT_EQ(DotAt(shot, 17, 15), grey);
    EXPECT_EQ(DotAt(shot, 8, 0), black);
    EXPECT_EQ(DotAt(shot, 18, 0), black);
}

} // namespace
