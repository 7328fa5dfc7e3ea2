#include "console/terminal/JobControl.h"

#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/ScreenOnTerminal.h"
#include "console/terminal/TerminalSession.h"
#include "console/terminal/TerminalSpeaker.h"
#include "console/terminal/TerminalWait.h"
#include "console/terminal/Tty.h"

#include <csignal>
#include <cstdlib>

namespace {

// Raw mode and the modes again, and every cell and palette entry painted
// anew: nothing the terminal shows is known any more.
void TakeTerminalAgain() {
    WaitUntilForeground();
    EnterRawMode();
    TakeModes();
    ForgetShownScreen();
    Redraw();
}

// SIGTSTP, SIGTTIN, SIGTTOU. A stop from the background (the terminal read
// or written there) finds the terminal someone else's: it is left alone.
void StopForJobControl(int signal) {
    RingPendingTone(MachineNow());
    if (TerminalInForeground()) {
        GiveTerminalBack();
    }
    StopAsThe(signal);
    TakePendingSignals();
    PendingSignals.Continue = false;
    TakeTerminalAgain();
}

} // namespace

// In a process group that no shell will continue the stop does nothing:
// then it waits in small steps, and the ending signals still end it.
void WaitUntilForeground() {
    while (!TerminalInForeground() && !TerminalLost()) {
        StopAsThe(SIGTTOU);
        TakePendingSignals();
        PendingSignals.Continue = false; // the continue that ended this stop
        if (TerminalInForeground()) {
            return;
        }
        WaitForTerminal(MachineNow() + 50000000, WaitFor::Signals);
        if (RunToEnd()) {
            std::_Exit(255); // the terminal is someone else's: nothing to show or give back
        }
    }
}

void HandleSignals() {
    TakePendingSignals();
    for (;;) {
        if (PendingSignals.Hangup || TerminalLost()) {
            EndWithoutTerminal();
        }
        if (PendingSignals.Stop != 0) {
            int signal = PendingSignals.Stop;
            PendingSignals.Stop = 0;
            StopForJobControl(signal);
        } else if (PendingSignals.Continue) {
            // Stopped by something else (SIGSTOP): the settings are still
            // the program's to give back, but the screen may not be.
            PendingSignals.Continue = false;
            TakeTerminalAgain();
        } else if (PendingSignals.Resize) {
            PendingSignals.Resize = false;
            Redraw();
        } else {
            return;
        }
    }
}

void AwaitScreenRoom() {
    while (!ScreenFits() && !WaitsCutShort()) {
        WaitForTerminal(Forever, WaitFor::Keys);
        HandleSignals();
    }
}
