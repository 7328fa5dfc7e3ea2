#include "e2e/ScreenCapture.h"

#include "console/Types.h"
#include "picture/PictureGlyphs.h"

std::string Describe(const Rgb& colour) {
    if (colour.IsDefault()) {
        return "default";
    }
    return std::to_string(colour.R) + "," + std::to_string(colour.G) + "," +
           std::to_string(colour.B);
}

void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << Describe(colour);
}

// The text colours of a VGA with the palette it has after a mode set.
extern const Rgb VgaColours[16];
const Rgb VgaColours[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// The 16 colours of SGR 30-37 and 90-97 as xterm shows them, for a capture
// that uses them instead of direct colour.
extern const Rgb AnsiColours[16];
const Rgb AnsiColours[16] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

namespace {

void ApplySgr(const std::vector<int>& codes, Rgb& fore, Rgb& back) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int code = codes[i];
        if (code == 0) {
            fore = back = Rgb{};
        } else if ((code == 38 || code == 48) && i + 4 < codes.size() && codes[i + 1] == 2) {
            Rgb colour{codes[i + 2], codes[i + 3], codes[i + 4]};
            (code == 38 ? fore : back) = colour;
            i += 4;
        } else if (code == 39) {
            fore = Rgb{};
        } else if (code == 49) {
            back = Rgb{};
        } else if (code >= 30 && code <= 37) {
            fore = AnsiColours[code - 30];
        } else if (code >= 90 && code <= 97) {
            fore = AnsiColours[code - 90 + 8];
        } else if (code >= 40 && code <= 47) {
            back = AnsiColours[code - 40];
        } else if (code >= 100 && code <= 107) {
            back = AnsiColours[code - 100 + 8];
        }
    }
}

} // namespace

// capture-pane -e output as cells: the colours carry on from cell to cell
// and row to row, as a terminal printing it would keep them.
SeenScreen ParseCapture(const std::string& capture) {
    SeenScreen screen(ScreenRows, std::vector<SeenCell>(ScreenColumns));
    Rgb fore, back;
    int row = 0, column = 0;
    for (std::size_t i = 0; i < capture.size();) {
        if (capture[i] == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            std::size_t end = capture.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
            if (end == std::string::npos) {
                break;
            }
            if (capture[end] == 'm') {
                std::vector<int> codes;
                std::string parameters = capture.substr(i + 2, end - i - 2);
                std::size_t start = 0;
                do {
                    std::size_t stop = parameters.find_first_of(";:", start);
                    std::string number = parameters.substr(start, stop - start);
                    codes.push_back(number.empty() ? 0 : std::stoi(number));
                    start = stop == std::string::npos ? stop : stop + 1;
                } while (start != std::string::npos);
                ApplySgr(codes, fore, back);
            }
            i = end + 1;
            continue;
        }
        if (capture[i] == '\n') {
            ++row;
            column = 0;
            ++i;
            continue;
        }
        std::size_t start = i;
        TakeUtf8(capture, i);
        if (row < ScreenRows && column < ScreenColumns) {
            screen[row][column] = {capture.substr(start, i - start), fore, back};
        }
        ++column;
    }
    return screen;
}
