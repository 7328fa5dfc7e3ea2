// Start-up: the PC back to power-on, then the machine brought up to fill in
// the screen it found.
#include "console/Console.h"
#include "console/CoreState.h"
#include "console/Machine.h"

void ResetPcState() {
    ResetScreenState();
    ResetKeyboardState();
    ResetBreakState();
    ResetVgaState();
    ResetFileState();
}

void StartConsole() {
    ResetPcState();
    MachineStart();
    AdoptFoundScreen();
}
