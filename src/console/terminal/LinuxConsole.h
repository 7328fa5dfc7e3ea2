// The Linux console's own controls: its 16 palette entries, which let a
// palette fade be a real palette fade there, and its bell's pitch and length.
// Sent only when TERM=linux: other terminals can hang on them. And what the
// system says of the console: which kind it is, and its screen.
#pragma once

#include "console/Types.h"
#include "console/terminal/ColourMapping.h"
#include "console/terminal/OutputBuffer.h"

// The console's palette as last set, by ANSI colour number.
struct ConsolePalette {
    bool Known = false;
    Rgb Entries[16] = {};
};

// Sets each of the console's entries whose colour differs from the DAC's
// for its text colour.
void AppendConsolePalette(OutputBuffer& out, ConsolePalette& shown, const Palette& dac);
void AppendBellTone(OutputBuffer& out, int hertz, int milliseconds);
// The console's palette as `found` (its default where that is not known),
// and its default bell pitch and bell length.
void AppendConsoleDefaults(OutputBuffer& out, const ConsolePalette& found);

// --- Which kind of console ------------------------------------------------------

// A console driver as /sys/class/vtconsole/vtcon*/ lists it: its name, e.g.
// "(S) VGA+" or "(M) frame buffer device", and whether it is bound to
// virtual consoles.
struct ConsoleDriver {
    char Name[48] = {};
    bool Bound = false;
};

struct LinuxConsoleFacts {
    // The terminal is one of the virtual consoles, /dev/tty1 to /dev/tty63.
    bool OnVirtualConsole = false;
    ConsoleDriver Drivers[8];
    int DriverCount = 0;
    // /sys/class/graphics/fb0/bits_per_pixel; 0 when there is no fb0.
    int FramebufferBits = 0;
};

// ConsolePalette where a palette change repaints the cells already drawn:
// the VGA text console (the DAC itself), and a framebuffer of at most 8 bits
// a pixel (its colour map). ConsoleRedraw everywhere else, or when that is
// not known, as it is right on both.
ColourMode DecideConsoleColourMode(const LinuxConsoleFacts& facts);

// --- Its screen --------------------------------------------------------------------

// /dev/vcsaN's contents: rows, columns, cursor column and row (from 0), then
// for each cell its glyph and attribute, which on a colour console are a
// PC's. The top left 80 x 25 into `screen` and the cursor (from 1, kept
// inside those); false, leaving both, when `bytes` is not exactly such a
// screen of at least 80 x 25.
bool ParseVcsa(const Byte* bytes, int count, Byte (&screen)[ScreenBytes], int& cursorColumn,
               int& cursorRow);
