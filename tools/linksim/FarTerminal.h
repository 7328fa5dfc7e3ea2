// The terminal at the far end of a simulated link, as far as the link cares:
// it answers a status query (ESC [ 5 n) with "ready" (ESC [ 0 n) once the
// query's bytes have reached it, and tells what it takes in that can be seen
// from what cannot (the queries and the synchronised-output brackets).
#pragma once

#include <cstddef>
#include <string_view>

struct FarTerminal {
    // A terminal that ignores status queries, as some do.
    bool AnswersStatus = true;
    // Bytes that may yet be one of the invisible controls.
    char Held[8] = {};
    int HeldLength = 0;
};

struct TakenIn {
    int Queries = 0;      // status queries completed by these bytes
    bool Visible = false; // anything else among them
};

TakenIn TakeIn(FarTerminal& terminal, std::string_view bytes);

// What the terminal sends back for each status query.
constexpr std::string_view StatusAnswer = "\x1b[0n";

// `letter` is among `bytes` as itself, outside any control sequence: a key's
// echo has come.
bool ShowsLetter(std::string_view bytes, char letter);
