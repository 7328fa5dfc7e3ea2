// The run's hold on the terminal: taken at the start (raw mode, the modes
// for the run and the questions that tell the modes found), given back as
// it was found at a stop and at the exit, and let go of when it has gone.
#pragma once

#include <string_view>

// Before the run: `line` where the user (a door's caller too) reads it, and
// the end with `status`.
[[noreturn]] void EndBeforeStart(std::string_view line, int status);

// The modes for the run, with the questions that tell the modes found.
void TakeModes();
// Once the terminal has reported its palette, the trial of whether a set
// holds.
void TryTerminalPalette();
// The terminal as it was found: settings, modes, cursor, colours, with the
// cursor below the picture for the shell.
void GiveTerminalBack();
// The terminal has gone: no closing frame, and exit status 255.
[[noreturn]] void EndWithoutTerminal();
