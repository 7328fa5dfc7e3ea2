// What the command line asks of the terminal machine: set before the
// console starts, read as it starts.
#pragma once

#include <cstdint>

enum class CharactersWanted {
    AsFound, // from the run: a door, TERM, the locale
    Utf8,    // --utf8
    Cp437,   // --cp437
};

struct TerminalChoice {
    CharactersWanted Characters = CharactersWanted::AsFound;
    // Run as a board's door: the caller's terminal takes code page 437
    // unless told otherwise, and the lines the program prints before it
    // starts end in CR LF (the board's terminal may be raw).
    bool Door = false;
    // The caller's telnet connection that the board handed on, or -1: the
    // program serves it itself instead of a terminal.
    int TelnetSocket = -1;
    // The caller's time left from the start, in nanoseconds; -1: no limit.
    std::int64_t TimeLeftNs = -1;
};

extern TerminalChoice ChosenTerminal;
