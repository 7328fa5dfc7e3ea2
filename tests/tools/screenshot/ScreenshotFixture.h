// What the screenshot tests share: the font the README's pictures are drawn
// with, the VGA's palette, and a screen of one repeated cell.
#pragma once

#include "CellFont.h"
#include "Render.h"
#include "console/MachineState.h"
#include "console/terminal/ColourMapping.h"

#include "ScreenshotError.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <unistd.h>
#include <utility>

// The console font the screenshots are drawn with; a test that draws with it
// is skipped where it is missing.
#define SKIP_WITHOUT_SCREENSHOT_FONT()                                                             \
    if (access(KORVID_SCREENSHOT_FONT, R_OK) != 0) {                                               \
        GTEST_SKIP() << KORVID_SCREENSHOT_FONT " not found: install console-data";                 \
    }

inline const CellFont& ScreenshotFont() {
    static const CellFont font = LoadCellFont(KORVID_SCREENSHOT_FONT);
    return font;
}

inline const Palette& BiosPalette() {
    static const Palette palette = [] {
        LoadDefaultPalette();
        return DacRegisters;
    }();
    return palette;
}

inline ScreenImage ScreenOf(Byte code, TextAttribute attribute) {
    ScreenImage image;
    for (int cell = 0; cell < ScreenCells; ++cell) {
        image.Bytes[cell * 2] = code;
        image.Bytes[cell * 2 + 1] = attribute;
    }
    return image;
}

inline Rgb DotAt(const RgbImage& shot, int x, int y) {
    const Byte* dot = &shot.Dots[std::size_t(y * shot.Width + x) * 3];
    return {dot[0], dot[1], dot[2]};
}

// Each input must be refused with its message.
template <typename Reader, std::size_t N>
void ExpectRefusals(Reader read, const std::pair<std::string, std::string> (&cases)[N]) {
    for (const auto& [bytes, message] : cases) {
        try {
            read(bytes);
            ADD_FAILURE() << "accepted, expected: " << message;
        } catch (const ScreenshotError& error) {
            EXPECT_EQ(error.Message, message);
        }
    }
}
