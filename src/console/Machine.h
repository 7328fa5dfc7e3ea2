// What a machine (the terminal, or the tests' scripted machine) provides
// beneath the console services. The console core in this directory keeps
// the PC state; a machine shows it, feeds it keys and keeps time.
#pragma once

#include "console/Types.h"

#include <cstdint>

// Brings the device up and fills the video state as found (VideoMode,
// TextScreen, cursor).
void MachineStart();

// Monotonic time in nanoseconds.
std::int64_t MachineNow();

// Sleeps until `deadline` (MachineNow time), or until a key has been queued
// when `wakeOnKey` is set. Keeps reading input meanwhile.
void MachineSleepUntil(std::int64_t deadline, bool wakeOnKey);

// Brings the display up to date with TextScreen, the DAC, cursor and shape.
void MachinePresent();

// A palette burst (DAC writes with interrupts off) has just ended.
void MachinePaletteBurst();

void MachineToneOn(int hertz);
void MachineToneOff();
void MachineBell();

// File primitives: a handle or a negative DOS error number; the others
// return 0 or a DOS error number. A write stores all `count` bytes or fails.
int MachineCreateFile(const char* name);
int MachineWriteFile(int handle, const Byte* bytes, int count);
int MachineCloseFile(int handle);

// Standard output, which is not the text screen.
void MachineWriteStdout(const char* bytes, int count);

[[noreturn]] void MachineExit(int status);
