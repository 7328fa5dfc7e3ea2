// The console core's own: what its files ask of one another, out of the
// machines' reach. The files stand in layers, each calling only those below:
//   ConsoleStart          start-up, the reset of everything
//   TextFiles             files and the run-time error report
//   BreakKey              the break flag and every check of it
//   TextScreen, Keyboard, Vga, Speaker   the devices
#pragma once

#include "console/Types.h"

// --- TextScreen -----------------------------------------------------------------

// After the machine has filled the screen as found: a video mode other than
// 0-3 or 7 becomes mode 3 with a clear screen, and the current attribute
// becomes the one under the cursor, blink cleared.
void AdoptFoundScreen();
void ResetScreenState();

// --- Keyboard --------------------------------------------------------------------

// NextKeyCode without the break check.
Byte TakeKeyCode();
// The queue and any pending extended code dropped.
void ClearKeyQueue();
void ResetKeyboardState();

// --- BreakKey --------------------------------------------------------------------

// Ends the program with 255 if the break flag is set.
void ActOnBreak();
void ResetBreakState();

// --- Vga and TextFiles --------------------------------------------------------------

void ResetVgaState();
void ResetFileState();

// --- ConsoleStart ----------------------------------------------------------------

// Everything back to power-on, before a machine fills in what it found.
void ResetPcState();
