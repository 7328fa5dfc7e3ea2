// Whether the terminal keeps a 24-bit colour as it was given, asked where
// COLORTERM says nothing (ssh passes no COLORTERM by default): a foreground
// set in 24-bit and read back (DECRQSS for SGR). xterm and kitty report it
// back as set; a terminal that keeps it as the nearest entry of a set
// reports that entry (mlterm, which holds 240 24-bit colours at once, and
// xterm with direct colour off); most report nothing. Only the colour read
// back exactly says yes: nothing else tells that a terminal draws 24-bit
// (kitty answers XTGETTCAP for RGB and Tc "not known").
#pragma once

#include "console/terminal/ColourMapping.h"
#include "console/terminal/KeyDecoder.h"
#include "console/terminal/OutputBuffer.h"

#include <string_view>

// The question: the pen reset, the foreground set to 1, 2, 3 (near black,
// and neither in the 256-colour cube nor on its grey ramp, so that only a
// terminal that keeps the colour itself reports it back), the SGR asked
// for, the pen reset again. Nothing is drawn in between.
constexpr std::string_view DirectColourQuestionBytes = "\x1b[0;38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
constexpr int AskedRed = 1;
constexpr int AskedGreen = 2;
constexpr int AskedBlue = 3;

struct DirectColourQuestion {
    // NotWanted: the colours are decided already (COLORTERM, or a mode the
    // answer cannot better). Unasked: to be asked. Asked: the answer is
    // awaited. Direct: the colour came back as set. Other: it did not.
    enum Stage { NotWanted, Unasked, Asked, Direct, Other };
    Stage At = NotWanted;
};

// Asked where `mode` is the 16- or 256-colour set and COLORTERM is unset or
// empty; `colourTerm` null when unset.
DirectColourQuestion StartDirectColourQuestion(ColourMode mode, const char* colourTerm);
// The question, once.
void AppendDirectColourQuestion(OutputBuffer& out, DirectColourQuestion& question);
// Takes in an answer; true when it says the terminal keeps 24-bit colour,
// the first time.
bool HearDirectColourAnswer(DirectColourQuestion& question, const DecodedKey& answer);
