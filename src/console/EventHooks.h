// Points in a run that a benchmark build counts or times. The consoles the
// program ships with link QuietEventHooks.cpp, which does nothing at them;
// the benchmark's counting build links its own.
#pragma once

#include "console/Types.h"

// The machine is up: what is allocated from here on belongs to the run.
void NoteMachineStarted();
// NextKeyCode has been called.
void NoteKeyCodeTaken();
void NoteCursorShape(Word shape);
// Around the machine's showing of a palette burst and of a frame.
void NotePaletteBurstStart();
void NotePaletteBurstEnd();
void NotePresentStart();
void NotePresentEnd();
