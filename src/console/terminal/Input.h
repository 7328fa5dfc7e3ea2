// Keys from the terminal: its bytes, stamped with the time they arrived, go
// through the key decoder into the BIOS key queue. Never more bytes are read
// than the queue has room for keys (a byte makes at most one key), so when
// the queue is full the rest waits in the terminal and no key is dropped.
#pragma once

#include <cstdint>

// True when there is room for a key, so the terminal is worth reading.
bool InputWanted();
// The terminal has bytes for us; `arrival` is when the wait for them ended.
void ReadTerminalInput(std::int64_t arrival);
// When the decoder is to hear that no byte came (a lone Esc), or the
// largest time when it is waiting for nothing.
std::int64_t InputDeadline();
void PassInputDeadline(std::int64_t now);
