#include "console/terminal/LinuxConsole.h"

namespace {

void AppendHexDigit(OutputBuffer& out, int value) {
    AppendByte(out, "0123456789abcdef"[value & 15]);
}

void AppendHexByte(OutputBuffer& out, Byte value) {
    AppendHexDigit(out, value >> 4);
    AppendHexDigit(out, value);
}

} // namespace

void AppendConsolePalette(OutputBuffer& out, ConsolePalette& shown, const Palette& dac) {
    for (int textColour = 0; textColour < 16; ++textColour) {
        int entry = AnsiNumberOfTextColour(textColour);
        Rgb rgb = TextColourRgb(dac, textColour);
        if (shown.Known && shown.Entries[entry] == rgb) {
            continue;
        }
        // ESC ] P n rr gg bb: seven hex digits, no terminator.
        AppendBytes(out, "\x1b]P");
        AppendHexDigit(out, entry);
        AppendHexByte(out, rgb.Red);
        AppendHexByte(out, rgb.Green);
        AppendHexByte(out, rgb.Blue);
        shown.Entries[entry] = rgb;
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

void AppendConsoleDefaults(OutputBuffer& out) {
    // Without a parameter the pitch and length go back to the defaults.
    AppendBytes(out, "\x1b]R\x1b[10]\x1b[11]");
}
