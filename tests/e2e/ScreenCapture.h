// A tmux capture with colours (capture-pane -e) read back as cells.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct Rgb {
    int R = -1, G = -1, B = -1; // -1: the terminal's default colour
    bool operator==(const Rgb&) const = default;
    bool IsDefault() const { return R < 0; }
};

std::string Describe(const Rgb& colour);
void PrintTo(const Rgb& colour, std::ostream* out);

// The text colours of a VGA with the palette it has after a mode set.
extern const Rgb VgaColours[16];
// The 16 colours of SGR 30-37 and 90-97 as xterm shows them.
extern const Rgb AnsiColours[16];

struct SeenCell {
    std::string Glyph = " ";
    Rgb Fore;
    Rgb Back;
};

// 25 rows of 80 cells.
using SeenScreen = std::vector<std::vector<SeenCell>>;

// The colours carry on from cell to cell and row to row, as a terminal
// printing the capture would keep them.
SeenScreen ParseCapture(const std::string& capture);
