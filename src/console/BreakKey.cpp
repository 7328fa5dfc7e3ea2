// The break key (Ctrl+Break). A machine presses it; the flag it sets is
// acted on where a DOS program built with break checks would: after each
// character written, each key read, before a run-time error report and at
// the exit, and one pressed as the program ends. Acting on it drops the typed-ahead keys, echoes ^C
// and ends the program with 255.
#include "console/Console.h"
#include "console/CoreState.h"
#include "console/EventHooks.h"
#include "console/Machine.h"
#include "console/MachineState.h"

namespace {

bool BreakFlag = false;

} // namespace

void PressBreak() {
    BreakFlag = true;
    QueueKey({0, 0, MachineNow()});
}

bool BreakPending() {
    return BreakFlag;
}

void ActOnBreak() {
    if (!BreakFlag) {
        return;
    }
    ClearKeyQueue();
    ActOnLateBreak();
    MachineExit(255);
}

bool ActOnLateBreak() {
    if (!BreakFlag) {
        return false;
    }
    BreakFlag = false;
    for (Byte code : {Byte('^'), Byte('C'), Byte(13), Byte(10)}) {
        WriteConsoleChar(code);
    }
    return true;
}

void PutChar(Byte code) {
    WriteConsoleChar(code);
    ActOnBreak();
}

Byte NextKeyCode() {
    NoteKeyCodeTaken();
    Byte code = TakeKeyCode();
    ActOnBreak();
    return code;
}

void ExitProgram(int status) {
    ActOnBreak();
    MachineExit(status);
}

void ResetBreakState() {
    BreakFlag = false;
}
