#include "console/terminal/LinuxConsole.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

void AppendHexDigit(OutputBuffer& out, int value) {
    AppendByte(out, "0123456789abcdef"[value & 15]);
}

void AppendHexByte(OutputBuffer& out, Byte value) {
    AppendHexDigit(out, value >> 4);
    AppendHexDigit(out, value);
}

// ESC ] P n rr gg bb: seven hex digits, no terminator.
void AppendPaletteEntry(OutputBuffer& out, int entry, Rgb rgb) {
    AppendBytes(out, "\x1b]P");
    AppendHexDigit(out, entry);
    AppendHexByte(out, rgb.Red);
    AppendHexByte(out, rgb.Green);
    AppendHexByte(out, rgb.Blue);
}

} // namespace

void AppendConsolePalette(OutputBuffer& out, ConsolePalette& shown, const Palette& dac) {
    unsigned changed = TakePaletteChanges(shown.Entries, shown.Known ? 0xFFFF : 0, dac, 0xFFFF);
    for (int textColour = 0; textColour < 16; ++textColour) {
        int entry = AnsiNumberOfTextColour(textColour);
        if ((changed >> entry) & 1) {
            AppendPaletteEntry(out, entry, shown.Entries[entry]);
        }
    }
    shown.Known = true;
}

void AppendBellTone(OutputBuffer& out, int hertz, int milliseconds) {
    AppendBytes(out, "\x1b[10;");
    AppendNumber(out, hertz);
    AppendBytes(out, "]\x1b[11;");
    AppendNumber(out, milliseconds);
    AppendByte(out, ']');
}

void AppendConsoleDefaults(OutputBuffer& out, const ConsolePalette& found) {
    if (found.Known) {
        for (int entry = 0; entry < 16; ++entry) {
            AppendPaletteEntry(out, entry, found.Entries[entry]);
        }
    } else {
        AppendBytes(out, "\x1b]R");
    }
    // Without a parameter the pitch and length go back to the defaults.
    AppendBytes(out, "\x1b[10]\x1b[11]");
}

namespace {

// A driver whose palette changes reach the cells on the screen.
bool RepaintsOnPaletteChange(std::string_view name, int framebufferBits) {
    if (name.find("VGA+") != std::string_view::npos) {
        return true;
    }
    bool framebuffer = name.find("frame buffer") != std::string_view::npos;
    return framebuffer && framebufferBits > 0 && framebufferBits <= 8;
}

} // namespace

ColourMode DecideConsoleColourMode(const LinuxConsoleFacts& facts) {
    bool anyBound = false;
    for (int i = 0; i < facts.DriverCount; ++i) {
        const ConsoleDriver& driver = facts.Drivers[i];
        if (!driver.Bound) {
            continue;
        }
        anyBound = true;
        std::string_view name(driver.Name, strnlen(driver.Name, sizeof driver.Name));
        if (!RepaintsOnPaletteChange(name, facts.FramebufferBits)) {
            return ColourMode::ConsoleRedraw;
        }
    }
    return facts.OnVirtualConsole && anyBound ? ColourMode::ConsolePalette
                                              : ColourMode::ConsoleRedraw;
}

bool ParseVcsa(const Byte* bytes, int count, Byte (&screen)[ScreenBytes], int& cursorColumn,
               int& cursorRow) {
    constexpr int Header = 4;
    if (count < Header) {
        return false;
    }
    int rows = bytes[0];
    int columns = bytes[1];
    // A console over 255 columns or rows overflows the header's bytes: then
    // the sizes do not add up to the contents.
    if (rows < ScreenRows || columns < ScreenColumns || count != Header + rows * columns * 2) {
        return false;
    }
    for (int row = 0; row < ScreenRows; ++row) {
        std::memcpy(screen + row * ScreenColumns * 2, bytes + Header + row * columns * 2,
                    ScreenColumns * 2);
    }
    cursorColumn = std::min(int(bytes[2]), ScreenColumns - 1) + 1;
    cursorRow = std::min(int(bytes[3]), ScreenRows - 1) + 1;
    return true;
}
