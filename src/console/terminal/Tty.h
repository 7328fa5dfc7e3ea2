// The controlling terminal: opened as /dev/tty, so that redirected standard
// input and output do not matter; put into raw mode for the run and given
// back exactly as it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// False when the process has no terminal.
bool OpenTerminal();
int TerminalFd();
// This process's group is the terminal's foreground: it may set the
// terminal's settings and read and write it without being stopped.
bool TerminalInForeground();
// Saves the settings as they are, then turns off everything that stands
// between a key and the program.
void EnterRawMode();
// The saved settings back, once the output written so far has gone out or
// `drainNs` nanoseconds have passed.
void RestoreTerminalSettings(std::int64_t drainNs);

// 80 x 25 when the terminal does not say.
void ReadTerminalSize(int& columns, int& rows);
// True when `fd` is this same terminal.
bool IsThisTerminal(int fd);

// Writes what the terminal takes of `bytes` now, without waiting, and
// returns how much that was (short when its output is held up, or a signal
// came). After a failure (the terminal has gone) nothing more is written.
std::size_t WriteTerminalSome(std::string_view bytes);
// Notes that the terminal has gone: reads and writes fail from now on.
void LoseTerminal();
bool TerminalLost();

// For the crash path: `bytes` are what the emergency restore writes before
// it puts the settings back. Kept in a fixed buffer, so that the restore
// itself needs nothing but write and tcsetattr.
void PrepareEmergencyRestore(std::string_view bytes);
// Async-signal-safe.
void EmergencyRestore();
