// The controlling terminal: opened as /dev/tty, so that redirected standard
// input and output do not matter; put into raw mode for the run and given
// back exactly as it was found.
#pragma once

#include <string_view>

// False when the process has no terminal.
bool OpenTerminal();
int TerminalFd();
// Saves the settings, then turns off everything that stands between a key
// and the program.
void EnterRawMode();
// The saved settings back, after the output written so far has gone out.
void RestoreTerminalSettings();

// 80 x 25 when the terminal does not say.
void ReadTerminalSize(int& columns, int& rows);
// True when `fd` is this same terminal.
bool IsThisTerminal(int fd);

// Writes all of `bytes`; after a failure (the terminal has gone) nothing
// more is written.
void WriteTerminal(std::string_view bytes);
// Notes that the terminal has gone: reads and writes fail from now on.
void LoseTerminal();
bool TerminalLost();

// For the crash path: `bytes` are what the emergency restore writes before
// it puts the settings back. Kept in a fixed buffer, so that the restore
// itself needs nothing but write and tcsetattr.
void PrepareEmergencyRestore(std::string_view bytes);
// Async-signal-safe.
void EmergencyRestore();
