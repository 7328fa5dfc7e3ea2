// The side of the harness's pseudo-terminal that plays a terminal keeping a
// palette of its own, as xterm keeps it: 16 entries, xterm's own colours at
// the start; an OSC 4 set (ESC ] 4 ; n ; rgb:r/g/b, ended by BEL or ST, one
// to four hex digits a component, kept to 8 bits as xterm on a 24-bit
// display keeps them) changes entry n, and a question (the colour `?`) is
// answered from the entry as it is then, ESC ] 4 ; n ; rgb:rrrr/gggg/bbbb
// with the question's own ending. One sequence may hold several pairs.
// Everything else the program writes is left alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct PaletteEntry {
    std::uint16_t Red = 0;
    std::uint16_t Green = 0;
    std::uint16_t Blue = 0;
};

struct XtermPalette {
    PaletteEntry Entries[16];
    // An operating system command begun and not yet ended.
    std::string Held;
    int Sets = 0;
    int Questions = 0;
};

// xterm's 16 colours as it starts.
XtermPalette StartXtermPalette();
// Takes in what the program wrote; what the terminal answers, in order.
std::string TakeInPalette(XtermPalette& palette, std::string_view bytes);
// Every entry as xterm starts with it.
bool PaletteAsStarted(const XtermPalette& palette);
