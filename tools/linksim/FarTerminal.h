// The terminal at the far end of a link, as far as the link cares: it
// answers a status query (ESC [ 5 n) with "ready" (ESC [ 0 n) once the
// query's bytes have reached it, and, when asked to, the questions about
// its modes and its palette as xterm does; and it tells what it takes in
// that can be seen from what cannot (those questions and the
// synchronised-output brackets).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

std::array<std::array<unsigned, 3>, 16> DefaultFarPalette();

struct FarTerminal {
    // A terminal that ignores status queries, as some do.
    bool AnswersStatus = true;
    // Answers DECRQM (ESC [ ? n $ p) and DECRQSS for the cursor style as
    // xterm does, in the order they come.
    bool AnswersModes = false;
    // Keeps a palette of 16 entries that OSC 4 sets and asks about, as
    // xterm, VTE, kitty and most others do; else OSC 4 is ignored, as
    // konsole, GNU screen and mosh do.
    bool KeepsPalette = false;
    // Each entry 16 bits a component, from xterm's defaults.
    std::array<std::array<unsigned, 3>, 16> Palette = DefaultFarPalette();
    // A control sequence begun and not yet ended.
    std::string Held;
};

struct TakenIn {
    int Queries = 0;      // status queries completed by these bytes
    bool Visible = false; // anything else among them
    std::string Replies;  // what the terminal sends back, in order
};

TakenIn TakeIn(FarTerminal& terminal, std::string_view bytes);

// What the terminal sends back for each status query.
constexpr std::string_view StatusAnswer = "\x1b[0n";

// `letter` is among `bytes` as itself, outside any control sequence: a key's
// echo has come.
bool ShowsLetter(std::string_view bytes, char letter);
