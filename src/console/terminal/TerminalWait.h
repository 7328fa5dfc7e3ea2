// The terminal machine's one wait: for the terminal's bytes, for room to
// write to it, for a signal or for a time. Whatever the terminal has sent is
// read as it comes, whatever the program is doing, so that its answers are
// taken at once and the break key acts however many keys are queued.
#pragma once

#include "console/terminal/Signals.h"

#include <cstdint>
#include <limits>

constexpr std::int64_t Forever = std::numeric_limits<std::int64_t>::max();

enum class WaitFor {
    Keys,    // keys and answers
    Answers, // answers and the break key only: the run is ending
    Room,    // the terminal to take output, keys and answers meanwhile
    Signals, // a signal only: the terminal is someone else's now
};

// One wait, until something comes or the time `wake` (Forever: no limit).
void WaitForTerminal(std::int64_t wake, WaitFor what);
// What the terminal has sent already, read without waiting.
void TakeWhatHasCome();

// Signals taken from the pipe and not yet acted on; the break key's is
// pressed at once, as the key is.
extern SignalsTaken PendingSignals;
void TakePendingSignals();

// The break key or an ending signal has come: the run is to end.
bool RunToEnd();
// The run is to end or stop: a wait for the terminal (to take output, to
// answer) is not worth finishing.
bool WaitsCutShort();
