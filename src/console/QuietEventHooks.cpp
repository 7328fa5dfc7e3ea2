// The event hooks of a normal build: nothing happens at them.
#include "console/EventHooks.h"

void NoteMachineStarted() {}
void NoteKeyCodeTaken() {}
void NoteCursorShape(Word) {}
void NotePaletteBurstStart() {}
void NotePaletteBurstEnd() {}
void NotePresentStart() {}
void NotePresentEnd() {}
