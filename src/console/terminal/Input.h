// Keys from the terminal: its bytes, stamped with the time they arrived, go
// through the key decoder into the BIOS key queue. The terminal is read
// whatever the queue holds, so that the break key acts at once however many
// keys wait: when the queue is full, keys are refused as a PC's BIOS refuses
// them, with one beep for the lot. The terminal's answers go to the
// keyboard's modes and never into the queue.
#pragma once

#include <cstdint>

// The terminal has bytes for us; `arrival` is when the wait for them ended.
void ReadTerminalInput(std::int64_t arrival);
// At the end of the run: the terminal's answers still to come; keys that
// come with them are dropped, without a beep, but for the break key.
void ReadTerminalAnswers(std::int64_t arrival);
// When the decoder is to hear that no byte came (a lone Esc), or the
// largest time when it is waiting for nothing.
std::int64_t InputDeadline();
// A silence decides only where it was seen: before a lone Esc is taken as
// Esc, the terminal is looked at once more, and bytes found waiting by then
// follow on from it (the program may have been busy, or stopped, while they
// came).
void PassInputDeadline(std::int64_t now);
// A wait on the terminal from `began` to `ended`, and what ended it: bytes
// to read, a signal, either or neither (its time ran out).
void NoteTerminalWait(std::int64_t began, std::int64_t ended, bool bytesCame, bool signalCame);
