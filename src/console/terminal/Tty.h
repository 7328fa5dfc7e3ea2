// The controlling terminal: opened as /dev/tty, so that redirected standard
// input and output do not matter; put into raw mode for the run and given
// back exactly as it was found.
#pragma once

#include "console/Types.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// False when the process has no terminal.
bool OpenTerminal();
// Instead: the caller's telnet connection that a board handed on, served
// as the terminal (no terminal settings; telnet on the way in and out).
void AdoptTelnetConnection(int socket);
bool OnTelnet();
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

// 80 x 25 when the terminal does not say (a telnet caller says with NAWS).
void ReadTerminalSize(int& columns, int& rows);
// True when `fd` is this same terminal.
bool IsThisTerminal(int fd);

// Writes what the terminal takes of `bytes` now, without waiting, and
// returns how much that was (short when its output is held up, or a signal
// came). After a failure (the terminal has gone) nothing more is written.
// To a telnet caller each 255 goes doubled, after the commands queued.
std::size_t WriteTerminalSome(std::string_view bytes);
// Reads what the terminal has sent into `bytes`: the count, 0 when nothing
// is there now, and -1 when it has gone. From a telnet caller only the
// typing is left; its window's size is kept, and its negotiation answered.
int ReadTerminalSome(Byte* bytes, int capacity);

// Notes that the terminal has gone: reads and writes fail from now on.
void LoseTerminal();
bool TerminalLost();

// For the crash path: `bytes` are what the emergency restore writes before
// it puts the settings back. Kept in a fixed buffer, so that the restore
// itself needs nothing but write and tcsetattr.
void PrepareEmergencyRestore(std::string_view bytes);
// Async-signal-safe.
void EmergencyRestore();
