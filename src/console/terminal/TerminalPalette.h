// The terminal's own 16 palette entries (OSC 4), which let a fade be the
// VGA's fade: each entry asked for at the start; once all have answered,
// one set a shade off and asked for again, as some terminals answer but
// ignore a set; where the set holds, the fades change the entries alone;
// and wherever the run changed an entry, each given back as the terminal
// reported it, set explicitly (a reset, OSC 104, resets nothing in some).
// The same trial finds out whether the terminal takes the shorter colour
// (#rrggbb) and several entries in one OSC 4, which not all do (st takes
// the first entry of such a set, alacritty none of a set of more than 7).
#pragma once

#include "console/Types.h"
#include "console/terminal/ColourMapping.h"
#include "console/terminal/KeyDecoder.h"
#include "console/terminal/OutputBuffer.h"

#include <cstdint>

// A colour as the terminal reported it, 16 bits a component.
struct ReportedColour {
    std::uint16_t Red = 0;
    std::uint16_t Green = 0;
    std::uint16_t Blue = 0;
};

// The entries set for the trial, none of which a cell on the blank screen
// of the start shows changed by a shade: bright white in the long form
// alone, yellow in the short form alone, and 13 down to 7 in one set.
constexpr int TrialEntry = 15;
constexpr int ShortTrialEntry = 14;
// The most entries one OSC 4 carries where it may carry several.
constexpr int EntriesInOneSet = 7;

struct TerminalPalette {
    // Unasked: no question yet. Asking: the entries' answers are coming.
    // Trying: the trial set and asked about. Holds: the set held, the fades
    // go by the palette. Ignored: the terminal answered the colour it had.
    enum Stage { Unasked, Asking, Trying, Holds, Ignored };
    Stage At = Unasked;
    ReportedColour Found[16];
    std::uint16_t FoundEntries = 0; // bit n: entry n reported
    // Bit n: the trial's answer for entry n is still to come; it said
    // entry n held the colour set.
    std::uint16_t TrialDue = 0;
    std::uint16_t TrialHeld = 0;
    // An entry was set: each goes back at every way out.
    bool Changed = false;
};

// The entries as last set on the terminal, and which of them are known.
using PaletteShown = EntryColours;

// The 16 questions (OSC 4 ; n ; ? BEL: BEL, as one terminal ends its answer
// to an ST-ended question with a lone ESC), once: when the terminal is
// taken again the palette found at the start stands.
void AppendPaletteQuestions(OutputBuffer& out, TerminalPalette& palette);
// Takes in an answer to them or to the trial.
void HearPaletteAnswer(TerminalPalette& palette, const DecodedKey& answer);
// Every entry has answered and none has been set yet.
bool PaletteTrialDue(const TerminalPalette& palette);
// The trial entries set a shade off their colours, and asked for again.
void AppendPaletteTrial(OutputBuffer& out, TerminalPalette& palette);
bool PaletteFadesHold(const TerminalPalette& palette);

// The entries the screen shows whose colour differs from the DAC's, set in
// the shortest form the trial found to hold (OSC 4 ; n ; #rrggbb ; m ;
// #rrggbb ... BEL, else one entry a set, else OSC 4 ; n ; rgb:rr/gg/bb
// BEL); an entry no cell shows is left until one does. `cursorCell`: the
// cell the cursor is shown in, or -1. Returns the entries set (bit n).
unsigned AppendPaletteChanges(OutputBuffer& out, PaletteShown& shown, const Byte* screen,
                              int cursorCell, const Palette& dac, const TerminalPalette& palette);
// The entries (bit n: entry n) the cells of `screen` show: the background
// of each, the foreground of each that is not blank and of the one the
// cursor is in (some terminals draw the cursor in it).
unsigned EntriesOnScreen(const Byte* screen, int cursorCell);
// Where the run changed an entry, each back as the terminal reported it.
void AppendPaletteGiveBack(OutputBuffer& out, const TerminalPalette& palette);
// The entries as the give-back leaves them, known where reported in 8 bits
// a component (VTE reports 16 bits of its own).
EntryColours PaletteGivenBack(const TerminalPalette& palette);
