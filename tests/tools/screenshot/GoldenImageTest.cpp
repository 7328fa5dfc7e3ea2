// Each of the program's pictures, rendered now, against its PNG in the
// README's docs/screenshots: a change to a picture or to the renderer that
// is not followed by `make screenshots` fails here, naming the first cell
// that differs.
#include "Png.h"
#include "ScreenshotError.h"
#include "ScreenshotFixture.h"
#include "screens/Pictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SameCell(const RgbImage& a, const RgbImage& b, int column, int row) {
    for (int line = 0; line < GlyphRows; ++line) {
        for (int dot = 0; dot < CellDots; ++dot) {
            int x = column * CellDots + dot;
            int y = row * GlyphRows + line;
            if (!(DotAt(a, x, y) == DotAt(b, x, y))) {
                return false;
            }
        }
    }
    return true;
}

// Empty when the images match.
std::string FirstDifference(const ScreenImage& picture, const RgbImage& rendered,
                            const RgbImage& committed) {
    if (committed.Width != rendered.Width || committed.Height != rendered.Height) {
        return "the committed PNG is " + std::to_string(committed.Width) + " x " +
               std::to_string(committed.Height);
    }
    for (int cell = 0; cell < ScreenCells; ++cell) {
        int column = cell % ScreenColumns;
        int row = cell / ScreenColumns;
        if (!SameCell(rendered, committed, column, row)) {
            char text[120];
            std::snprintf(text, sizeof text,
                          "first differing cell: column %d, row %d (code 0x%02X, attribute 0x%02X)",
                          column + 1, row + 1, picture.Bytes[cell * 2],
                          picture.Bytes[cell * 2 + 1]);
            return text;
        }
    }
    return "";
}

TEST(GoldenImageTest, EachPictureLooksAsItsCommittedPng) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    const std::pair<const char*, const ScreenImage*> pictures[] = {
        {"intro", &IntroScreen}, {"form", &FormScreen}, {"closing", &ClosingScreen}};
    for (const auto& [name, picture] : pictures) {
        SCOPED_TRACE(name);
        std::string path = std::string(KORVID_SCREENSHOTS_DIR) + "/" + name + ".png";
        RgbImage rendered = RenderScreen(*picture, BiosPalette(), ScreenshotFont());
        try {
            RgbImage committed = DecodePng(ReadFile(path));
            EXPECT_EQ(FirstDifference(*picture, rendered, committed), "")
                << path << " is out of date: make screenshots";
        } catch (const ScreenshotError& error) {
            ADD_FAILURE() << path << ": " << error.Message;
        }
    }
}

TEST(GoldenImageTest, ADifferenceNamesItsCell) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    RgbImage rendered = RenderScreen(FormScreen, BiosPalette(), ScreenshotFont());
    RgbImage changed = rendered;
    // One dot in the cell at column 12, row 7.
    int x = 11 * CellDots + 4;
    int y = 6 * GlyphRows + 9;
    changed.Dots[std::size_t(y * ShotWidth + x) * 3 + 1] ^= 0x80;
    int cell = 6 * ScreenColumns + 11;
    char expected[120];
    std::snprintf(expected, sizeof expected,
                  "first differing cell: column 12, row 7 (code 0x%02X, attribute 0x%02X)",
                  FormScreen.Bytes[cell * 2], FormScreen.Bytes[cell * 2 + 1]);
    EXPECT_EQ(FirstDifference(FormScreen, rendered, changed), expected);
    EXPECT_EQ(FirstDifference(FormScreen, rendered, rendered), "");
}

} // namespace
