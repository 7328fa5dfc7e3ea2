// How the DAC's colours reach the terminal: the colour mode the terminal
// supports, the 6-bit to 8-bit rule, the nearest entries of the 256- and
// 16-colour sets, and the SGR parameters that select a colour.
#pragma once

#include "console/Types.h"
#include "console/terminal/OutputBuffer.h"

#include <cstdint>

enum class ColourMode {
    Ansi16,   // the 16 ANSI colours
    Xterm256, // the xterm 256-colour cube and grey ramp
    Direct24, // 24-bit RGB
    // The Linux console: cells keep their text colour and the console's own
    // 16 palette entries follow the DAC.
    ConsolePalette,
    // The Linux console on a truecolour framebuffer, whose palette reaches
    // only the cells drawn after it: as ConsolePalette, and each cell whose
    // colour has changed drawn again.
    ConsoleRedraw,
    // A terminal that keeps a palette of its own, changed by OSC 4, which
    // repaints the cells already drawn: cells keep their text colour (SGR
    // 30-37, 90-97, 40-47) and its 16 entries follow the DAC.
    TerminalPalette,
};

// The Linux console, whichever way its palette works.
inline bool IsLinuxConsole(ColourMode mode) {
    return mode == ColourMode::ConsolePalette || mode == ColourMode::ConsoleRedraw;
}

// Cells keep their text colour's entry, which the terminal's palette shows.
inline bool IsOwnPalette(ColourMode mode) {
    return mode == ColourMode::ConsolePalette || mode == ColourMode::TerminalPalette;
}

// From TERM, COLORTERM and XTERM_VERSION (null when unset).
ColourMode ChooseColourMode(const char* term, const char* colourTerm, const char* xtermVersion);

struct Rgb {
    Byte Red;
    Byte Green;
    Byte Blue;
};
inline bool operator==(Rgb a, Rgb b) {
    return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}

// 0, 21, 42, 63 give 0, 85, 170, 255.
Byte DacComponentTo8Bit(Byte component);
Rgb DacEntryRgb(const Palette& dac, int entry);
// The 8-bit colour a text colour (0-15) shows through the DAC.
Rgb TextColourRgb(const Palette& dac, int textColour);

// What a terminal's 16 palette entries (by ANSI colour number) show: bit n
// of Known, entry n's colour is known.
struct EntryColours {
    unsigned Known = 0;
    Rgb Entries[16] = {};
};

// Entries 16-255 only: 0-15 differ from terminal to terminal.
int Nearest256(Rgb colour);
// The colour of entry 16-255 as the program takes it: the xterm cube and
// grey ramp.
Rgb Entry256Rgb(int entry);
// An ANSI colour number 0-15 (red is 1, blue 4), measured against the VGA's
// own text colours.
int Nearest16(Rgb colour);
// DOS text colour (blue 1, red 4) to ANSI colour number, and back: the same
// swap of bits 0 and 2 both ways.
int AnsiNumberOfTextColour(int textColour);

// Of a terminal's 16 palette entries (by ANSI colour number) as last set,
// `known` those whose colour is known: the entries among `wanted` (bit n:
// entry n) whose colour differs from the DAC's for their text colour, taken
// as set to it now.
unsigned TakePaletteChanges(Rgb (&entries)[16], unsigned known, const Palette& dac,
                            unsigned wanted);

// What the terminal is asked to show for a text colour: the packed RGB, the
// palette entry or the ANSI number, depending on the mode. Two cells look
// the same exactly when these are equal.
std::uint32_t ShownColour(ColourMode mode, const Palette& dac, int textColour);

// Set in a ShownColour that stands for a 24-bit colour sent as its nearest
// 256-colour entry (bits 0-7): equal to no exact colour, so that the cells
// drawn in it are drawn again once the colours are exact.
constexpr std::uint32_t ApproximateColour = std::uint32_t(1) << 24;
// The 24-bit ShownColour of a text colour the set holds as it is (black,
// white), else its nearest entry marked so.
std::uint32_t ApproximateShownColour(const Palette& dac, int textColour);

// "38;2;r;g;b", "48;5;n", "31", "104", ... for a ShownColour; "38;5;n" for
// an approximate one, whatever the mode.
void AppendColourParameter(OutputBuffer& out, ColourMode mode, std::uint32_t shown,
                           bool background);

// The same parameter as a short text, for TerminalFrame, which works out each
// colour's parameter once a frame and then copies it.
struct ColourParameter {
    char Bytes[20];
    int Length = 0;
};
ColourParameter MakeColourParameter(ColourMode mode, std::uint32_t shown, bool background);
