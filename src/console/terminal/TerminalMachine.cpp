// The terminal machine: the emulated PC shown on the terminal the program
// runs in, fed by its keyboard, and the terminal given back as it was found
// (TerminalSession.cpp). Here: the time, the waits and the frames as the
// console core asks for them, and the files.
#include "console/terminal/TerminalMachine.h"
#include "console/EventHooks.h"
#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/Input.h"
#include "console/terminal/JobControl.h"
#include "console/terminal/PosixFiles.h"
#include "console/terminal/ScreenOnTerminal.h"
#include "console/terminal/TerminalSession.h"
#include "console/terminal/TerminalSpeaker.h"
#include "console/terminal/TerminalWait.h"

#include <algorithm>
#include <ctime>

namespace {

// A key wakes a wait only where it can be seen to land; the break key
// always.
bool KeyToWakeFor() {
    return KeysQueued() > 0 && (ScreenFits() || BreakPending());
}

// Whatever the terminal has sent is taken and acted on before a frame, also
// while keys are queued and the program does not wait: its answers tell the
// pace the link is free, and a resize or a stop is acted on at once.
void CatchUp() {
    TakeWhatHasCome();
    HandleSignals();
    AwaitScreenRoom();
    TryTerminalPalette();
}

} // namespace

std::int64_t MachineNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void MachineSleepUntil(std::int64_t deadline, bool wakeOnKey) {
    RingPendingTone(deadline);
    for (;;) {
        HandleSignals();
        SendHeldFrame();
        if (wakeOnKey && KeyToWakeFor()) {
            return;
        }
        std::int64_t now = MachineNow();
        if (InputDeadline() <= now) {
            PassInputDeadline(now);
            if (wakeOnKey && KeyToWakeFor()) {
                return;
            }
        }
        if (now >= deadline) {
            return;
        }
        // A decoder with nothing left to hand out waits for bytes.
        std::int64_t silence = InputDeadline();
        std::int64_t wake = silence > now ? std::min(deadline, silence) : deadline;
        WaitForTerminal(std::min(wake, HeldFrameDeadline()), WaitFor::Keys);
    }
}

void MachinePresent() {
    NotePresentStart();
    CatchUp();
    PresentFrame(false);
    NotePresentEnd();
}

// The burst was written in a retrace: show it in that same retrace.
void MachinePaletteBurst() {
    NotePaletteBurstStart();
    CatchUp();
    PresentFrame(true);
    NotePaletteBurstEnd();
}

int MachineCreateFile(const char* name) {
    return PosixCreateFile(name);
}
int MachineWriteFile(int handle, const Byte* bytes, int count) {
    return PosixWriteFile(handle, bytes, count);
}
int MachineCloseFile(int handle) {
    return PosixCloseFile(handle);
}
