// The way from the DAC's 6-bit colours to what the terminal is told.
#include "console/terminal/ColourMapping.h"
#include "console/MachineState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string Parameter(ColourMode mode, std::uint32_t shown, bool background) {
    auto out = std::make_unique<OutputBuffer>();
    AppendColourParameter(*out, mode, shown, background);
    return std::string(OutputView(*out));
}

TEST(DacComponent, SixBitsBecomeEightByOneRule) {
    EXPECT_EQ(DacComponentTo8Bit(0), 0);
    EXPECT_EQ(DacComponentTo8Bit(21), 85);
    EXPECT_EQ(DacComponentTo8Bit(42), 170);
    EXPECT_EQ(DacComponentTo8Bit(63), 255);
    // Every step goes up, and never strays from the bit-copying rule by
    // more than one.
    for (int v = 1; v < 64; ++v) {
        SCOPED_TRACE(v);
        EXPECT_GT(DacComponentTo8Bit(Byte(v)), DacComponentTo8Bit(Byte(v - 1)));
        EXPECT_LE(std::abs(DacComponentTo8Bit(Byte(v)) - ((v << 2) | (v >> 4))), 1);
    }
}

TEST(DacComponent, DefaultPaletteShowsTheVgaTextColours) {
    LoadDefaultPalette();
    const Rgb expected[16] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
    };
    for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(colour);
        Rgb rgb = TextColourRgb(DacRegisters, colour);
        EXPECT_EQ(rgb.Red, expected[colour].Red);
        EXPECT_EQ(rgb.Green, expected[colour].Green);
        EXPECT_EQ(rgb.Blue, expected[colour].Blue);
    }
}

TEST(ColourMode, ChosenFromTheEnvironment) {
    struct Case {
        const char* Term;
        const char* ColourTerm;
        const char* XtermVersion;
        ColourMode Mode;
    };
    const Case cases[] = {
        {"xterm-256color", "truecolor", nullptr, ColourMode::Direct24},
        {"xterm-kitty", "truecolor", nullptr, ColourMode::Direct24},
        {"xterm-256color", "24bit", nullptr, ColourMode::Direct24},
        {"xterm", nullptr, "XTerm(379)", ColourMode::Direct24},
        // A multiplexer started from xterm inherits XTERM_VERSION.
        {"screen", nullptr, "XTerm(379)", ColourMode::Ansi16},
        {"tmux-256color", nullptr, "XTerm(379)", ColourMode::Xterm256},
        {"rxvt-unicode-256color", "rxvt-xpm", nullptr, ColourMode::Xterm256},
        {"tmux-256color", nullptr, nullptr, ColourMode::Xterm256},
        {"xterm", nullptr, nullptr, ColourMode::Ansi16},
        {"xterm", nullptr, "", ColourMode::Ansi16},
        {"screen", nullptr, nullptr, ColourMode::Ansi16},
        {nullptr, nullptr, nullptr, ColourMode::Ansi16},
        {"linux", nullptr, nullptr, ColourMode::ConsolePalette},
        {"linux", "truecolor", nullptr, ColourMode::ConsolePalette},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Term ? c.Term : "(unset)") + " " +
                     (c.ColourTerm ? c.ColourTerm : "(unset)"));
        EXPECT_EQ(ChooseColourMode(c.Term, c.ColourTerm, c.XtermVersion), c.Mode);
    }
}

TEST(Nearest256, PicksTheClosestCubeOrGreyEntry) {
    struct Case {
        Rgb Colour;
        int Entry;
    };
    const Case cases[] = {
        {{0, 0, 0}, 16},        {{255, 255, 255}, 231},
        {{170, 85, 0}, 130},    // brown: 175, 95, 0
        {{85, 85, 255}, 63},    // light blue: 95, 95, 255
        {{85, 85, 85}, 240},    // dark grey: grey 88 beats cube 95
        {{170, 170, 170}, 248}, // light grey: grey 168 beats cube 175
        {{95, 135, 175}, 67},   // exactly a cube entry
        {{8, 8, 8}, 232},       {{238, 238, 238}, 255},
        {{114, 114, 114}, 243}, // grey 118 (dist 48) beats cube 95 and 135
        {{130, 0, 0}, 88},      // cube 135, 0, 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Entry);
        EXPECT_EQ(Nearest256(c.Colour), c.Entry);
    }
}

TEST(Nearest16, MatchesTheVgaColoursInAnsiOrder) {
    LoadDefaultPalette();
    const int ansiOfText[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(colour);
        EXPECT_EQ(AnsiNumberOfTextColour(colour), ansiOfText[colour]);
        EXPECT_EQ(Nearest16(TextColourRgb(DacRegisters, colour)), ansiOfText[colour]);
    }
    EXPECT_EQ(Nearest16({180, 80, 10}), 3); // near brown
    EXPECT_EQ(Nearest16({0, 0, 120}), 4);   // dim blue
    EXPECT_EQ(Nearest16({30, 30, 30}), 0);  // a fade's dark step
    EXPECT_EQ(Nearest16({200, 200, 200}), 7);
}

TEST(ColourParameter, EachModeSelectsTheColourItsOwnWay) {
    LoadDefaultPalette();
    struct Case {
        ColourMode Mode;
        int TextColour;
        const char* Foreground;
        const char* Background;
    };
    const Case cases[] = {
        {ColourMode::Direct24, 6, "38;2;170;85;0", "48;2;170;85;0"},
        {ColourMode::Xterm256, 6, "38;5;130", "48;5;130"},
        {ColourMode::Ansi16, 6, "33", "43"},
        {ColourMode::Ansi16, 14, "93", "103"},
        // The Linux console keeps the bold of 90-97 through a later 30-37.
        {ColourMode::ConsolePalette, 1, "22;34", "44"},
        {ColourMode::ConsolePalette, 9, "94", "104"},
        {ColourMode::ConsoleRedraw, 6, "22;33", "43"},
        {ColourMode::ConsoleRedraw, 14, "93", "103"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Foreground);
        std::uint32_t shown = ShownColour(c.Mode, DacRegisters, c.TextColour);
        EXPECT_EQ(Parameter(c.Mode, shown, false), c.Foreground);
        EXPECT_EQ(Parameter(c.Mode, shown, true), c.Background);
    }
}

TEST(ShownColour, FollowsTheDacExceptOnTheLinuxConsole) {
    LoadDefaultPalette();
    std::uint32_t before = ShownColour(ColourMode::Direct24, DacRegisters, 4);
    std::uint32_t consoleBefore = ShownColour(ColourMode::ConsolePalette, DacRegisters, 4);
    DacRegisters.Bytes[4 * 3] = 20; // red's entry dimmed
    EXPECT_NE(ShownColour(ColourMode::Direct24, DacRegisters, 4), before);
    EXPECT_EQ(ShownColour(ColourMode::Direct24, DacRegisters, 4), (81u << 16));
    // There the cell keeps its colour number; the console's palette changes.
    EXPECT_EQ(ShownColour(ColourMode::ConsolePalette, DacRegisters, 4), consoleBefore);
}

TEST(ShownColour, OnATruecolourConsoleTheEntryAndItsColour) {
    LoadDefaultPalette();
    std::uint32_t before = ShownColour(ColourMode::ConsoleRedraw, DacRegisters, 4);
    EXPECT_EQ(before & 15, 1u); // DOS red is the console's entry 1
    for (int component = 0; component < 3; ++component) {
        SCOPED_TRACE(component);
        LoadDefaultPalette();
        DacRegisters.Bytes[4 * 3 + component] ^= 1; // one step of a fade
        std::uint32_t after = ShownColour(ColourMode::ConsoleRedraw, DacRegisters, 4);
        EXPECT_NE(after, before);
        EXPECT_EQ(after & 15, 1u);
        EXPECT_LT(after, 1u << 24); // fits a cell's colour field
    }
}

} // namespace
