// The Linux console's own controls: its 16 palette entries, which let a
// palette fade be a real palette fade there, and its bell's pitch and length.
// Sent only when TERM=linux: other terminals can hang on them.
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
// The console's default palette, bell pitch and bell length.
void AppendConsoleDefaults(OutputBuffer& out);
