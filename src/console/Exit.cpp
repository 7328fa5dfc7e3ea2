#include "console/Console.h"
#include "console/Machine.h"
#include "console/PcState.h"

void ExitProgram(int status) {
    ActOnBreak();
    MachineExit(status);
}

void ResetPcState() {
    ResetScreenState();
    ResetKeyboardState();
    ResetVgaState();
    ResetFileState();
}
