#include "console/terminal/ColourMapping.h"

#include "console/AttributeController.h"

#include <string_view>

namespace {

constexpr Byte CubeLevels[6] = {0, 95, 135, 175, 215, 255};

bool Contains(const char* text, std::string_view part) {
    return text != nullptr && std::string_view(text).find(part) != std::string_view::npos;
}

bool Equals(const char* text, std::string_view value) {
    return text != nullptr && std::string_view(text) == value;
}

bool StartsWith(const char* text, std::string_view prefix) {
    return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

int Square(int value) {
    return value * value;
}

int Distance(Rgb a, Rgb b) {
    return Square(a.Red - b.Red) + Square(a.Green - b.Green) + Square(a.Blue - b.Blue);
}

int NearestCubeLevel(Byte component) {
    int best = 0;
    for (int level = 1; level < 6; ++level) {
        if (Square(component - CubeLevels[level]) < Square(component - CubeLevels[best])) {
            best = level;
        }
    }
    return best;
}

Rgb GreyRampRgb(int step) {
    Byte value = static_cast<Byte>(8 + 10 * step);
    return {value, value, value};
}

// The VGA's default text colours in 8-bit RGB, in DOS order.
Rgb DefaultTextColour(int textColour) {
    auto component = [textColour](int bit) {
        int intense = (textColour & 8) ? 85 : 0;
        return Byte(((textColour >> bit) & 1) * 170 + intense);
    };
    if (textColour == 6) {
        return {170, 85, 0}; // brown, not dark yellow
    }
    return {component(2), component(1), component(0)};
}

} // namespace

ColourMode ChooseColourMode(const char* term, const char* colourTerm, const char* xtermVersion) {
    if (Equals(term, "linux")) {
        return ColourMode::ConsolePalette;
    }
    if (Equals(colourTerm, "truecolor") || Equals(colourTerm, "24bit")) {
        return ColourMode::Direct24;
    }
    // xterm shows 24-bit colour but says so only through XTERM_VERSION; a
    // multiplexer started from xterm inherits that variable, so believe it
    // only where TERM still names xterm.
    if (xtermVersion != nullptr && *xtermVersion != '\0' && StartsWith(term, "xterm")) {
        return ColourMode::Direct24;
    }
    if (Contains(term, "256color")) {
        return ColourMode::Xterm256;
    }
    return ColourMode::Ansi16;
}

Byte DacComponentTo8Bit(Byte component) {
    return static_cast<Byte>((component * 255 + 31) / 63);
}

Rgb DacEntryRgb(const Palette& dac, int entry) {
    const Byte* rgb = &dac.Bytes[entry * 3];
    return {DacComponentTo8Bit(rgb[0]), DacComponentTo8Bit(rgb[1]), DacComponentTo8Bit(rgb[2])};
}

Rgb TextColourRgb(const Palette& dac, int textColour) {
    return DacEntryRgb(dac, TextColourToDac[textColour & 15]);
}

Rgb Entry256Rgb(int entry) {
    if (entry >= 232) {
        return GreyRampRgb(entry - 232);
    }
    int cube = entry - 16;
    return {CubeLevels[cube / 36], CubeLevels[cube / 6 % 6], CubeLevels[cube % 6]};
}

int Nearest256(Rgb colour) {
    int red = NearestCubeLevel(colour.Red);
    int green = NearestCubeLevel(colour.Green);
    int blue = NearestCubeLevel(colour.Blue);
    int best = 16 + 36 * red + 6 * green + blue;
    int bestDistance = Distance(colour, {CubeLevels[red], CubeLevels[green], CubeLevels[blue]});
    for (int step = 0; step < 24; ++step) {
        int distance = Distance(colour, GreyRampRgb(step));
        if (distance < bestDistance) {
            best = 232 + step;
            bestDistance = distance;
        }
    }
    return best;
}

int AnsiNumberOfTextColour(int textColour) {
    return (textColour & 0x0A) | ((textColour & 1) << 2) | ((textColour & 4) >> 2);
}

int Nearest16(Rgb colour) {
    int best = 0;
    int bestDistance = Distance(colour, DefaultTextColour(AnsiNumberOfTextColour(0)));
    for (int ansi = 1; ansi < 16; ++ansi) {
        int distance = Distance(colour, DefaultTextColour(AnsiNumberOfTextColour(ansi)));
        if (distance < bestDistance) {
            best = ansi;
            bestDistance = distance;
        }
    }
    return best;
}

unsigned TakePaletteChanges(Rgb (&entries)[16], unsigned known, const Palette& dac,
                            unsigned wanted) {
    unsigned changed = 0;
    for (int textColour = 0; textColour < 16; ++textColour) {
        int entry = AnsiNumberOfTextColour(textColour);
        Rgb rgb = TextColourRgb(dac, textColour);
        unsigned bit = 1u << entry;
        if (!(wanted & bit) || ((known & bit) && entries[entry] == rgb)) {
            continue;
        }
        changed |= bit;
        entries[entry] = rgb;
    }
    return changed;
}

std::uint32_t ShownColour(ColourMode mode, const Palette& dac, int textColour) {
    switch (mode) {
    case ColourMode::ConsolePalette:
    case ColourMode::TerminalPalette:
        return static_cast<std::uint32_t>(AnsiNumberOfTextColour(textColour));
    case ColourMode::ConsoleRedraw: {
        // The entry (bits 0-3) and, above it, its colour in the DAC's 6
        // bits a component (which 8-bit value >> 2 gives back).
        Rgb rgb = TextColourRgb(dac, textColour);
        std::uint32_t colour = std::uint32_t(rgb.Red >> 2) << 12 |
                               std::uint32_t(rgb.Green >> 2) << 6 | std::uint32_t(rgb.Blue >> 2);
        return colour << 4 | static_cast<std::uint32_t>(AnsiNumberOfTextColour(textColour));
    }
    case ColourMode::Ansi16:
        return static_cast<std::uint32_t>(Nearest16(TextColourRgb(dac, textColour)));
    case ColourMode::Xterm256:
        return static_cast<std::uint32_t>(Nearest256(TextColourRgb(dac, textColour)));
    case ColourMode::Direct24:
        break;
    }
    Rgb rgb = TextColourRgb(dac, textColour);
    return (std::uint32_t(rgb.Red) << 16) | (std::uint32_t(rgb.Green) << 8) | rgb.Blue;
}

std::uint32_t ApproximateShownColour(const Palette& dac, int textColour) {
    int entry = Nearest256(TextColourRgb(dac, textColour));
    // Black and white are in the set as they are: cells in them need not be
    // drawn again on the way to or from the approximate colours.
    if (Entry256Rgb(entry) == TextColourRgb(dac, textColour)) {
        return ShownColour(ColourMode::Direct24, dac, textColour);
    }
    return std::uint32_t(entry) | ApproximateColour;
}

namespace {

void Add(ColourParameter& parameter, std::string_view text) {
    for (char c : text) {
        parameter.Bytes[parameter.Length++] = c;
    }
}

// 0-255 here, so at most three digits.
void AddNumber(ColourParameter& parameter, int number) {
    if (number >= 100) {
        parameter.Bytes[parameter.Length++] = char('0' + number / 100);
    }
    if (number >= 10) {
        parameter.Bytes[parameter.Length++] = char('0' + number / 10 % 10);
    }
    parameter.Bytes[parameter.Length++] = char('0' + number % 10);
}

} // namespace

ColourParameter MakeColourParameter(ColourMode mode, std::uint32_t shown, bool background) {
    ColourParameter parameter;
    if (shown & ApproximateColour) {
        mode = ColourMode::Xterm256;
    }
    switch (mode) {
    case ColourMode::Direct24:
        Add(parameter, background ? "48;2;" : "38;2;");
        AddNumber(parameter, int((shown >> 16) & 0xFF));
        Add(parameter, ";");
        AddNumber(parameter, int((shown >> 8) & 0xFF));
        Add(parameter, ";");
        AddNumber(parameter, int(shown & 0xFF));
        return parameter;
    case ColourMode::Xterm256:
        Add(parameter, background ? "48;5;" : "38;5;");
        AddNumber(parameter, int(shown & 0xFF));
        return parameter;
    case ColourMode::Ansi16:
    case ColourMode::ConsolePalette:
    case ColourMode::ConsoleRedraw:
    case ColourMode::TerminalPalette:
        break;
    }
    int ansi = int(shown & 15);
    // The Linux console takes 90-97 as bold as well, and keeps bold through
    // a later 30-37: a dark colour after a bright one ends it.
    if (IsLinuxConsole(mode) && !background && ansi < 8) {
        Add(parameter, "22;");
    }
    int base = ansi < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
    AddNumber(parameter, base + ansi % 8);
    return parameter;
}

void AppendColourParameter(OutputBuffer& out, ColourMode mode, std::uint32_t shown,
                           bool background) {
    ColourParameter parameter = MakeColourParameter(mode, shown, background);
    AppendBytes(out, std::string_view(parameter.Bytes, std::size_t(parameter.Length)));
}
