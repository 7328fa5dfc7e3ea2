#include "console/terminal/Signals.h"

#include "console/terminal/Tty.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int WakePipe[2] = {-1, -1};
volatile std::sig_atomic_t BreakCame = 0;
volatile std::sig_atomic_t HangupCame = 0;
volatile std::sig_atomic_t ResizeCame = 0;
volatile std::sig_atomic_t StopCame = 0; // the signal's number
volatile std::sig_atomic_t ContinueCame = 0;

void Wake() {
    int savedErrno = errno;
    char byte = 1;
    ssize_t ignored = write(WakePipe[1], &byte, 1); // full pipe: a wake-up is already due
    (void)ignored;
    errno = savedErrno;
}

void OnBreak(int) {
    BreakCame = 1;
    Wake();
}

void OnHangup(int) {
    HangupCame = 1;
    Wake();
}

void OnResize(int) {
    ResizeCame = 1;
    Wake();
}

void OnStop(int signal) {
    StopCame = signal;
    Wake();
}

void OnContinue(int) {
    ContinueCame = 1;
    Wake();
}

// Installed with SA_RESETHAND: the action is back to the default here, and
// the signal raised again is delivered when the handler returns (a fault
// simply happens again).
void OnCrash(int signal) {
    EmergencyRestore();
    raise(signal);
}

void Handle(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void MakePipe() {
    if (pipe(WakePipe) != 0) {
        return;
    }
    for (int fd : WakePipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
}

} // namespace

void InstallSignalHandlers() {
    MakePipe();
    for (int signal : {SIGINT, SIGQUIT, SIGTERM}) {
        Handle(signal, OnBreak, SA_RESTART);
    }
    Handle(SIGHUP, OnHangup, SA_RESTART);
    Handle(SIGWINCH, OnResize, SA_RESTART);
    // Not restarted: a read or write of the terminal from the background
    // raises SIGTTIN or SIGTTOU again each time it is tried, so the call has
    // to come back for the stop to be seen.
    for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        Handle(signal, OnStop, 0);
    }
    Handle(SIGCONT, OnContinue, SA_RESTART);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        Handle(signal, OnCrash, SA_RESETHAND);
    }
    Handle(SIGPIPE, SIG_IGN, 0);
}

int SignalWakeFd() {
    return WakePipe[0];
}

SignalsTaken TakeSignals() {
    char drain[64];
    while (read(WakePipe[0], drain, sizeof drain) > 0) {
    }
    SignalsTaken taken;
    if (BreakCame) {
        BreakCame = 0;
        taken.Break = true;
    }
    if (HangupCame) {
        HangupCame = 0;
        taken.Hangup = true;
    }
    if (ResizeCame) {
        ResizeCame = 0;
        taken.Resize = true;
    }
    if (StopCame != 0) {
        taken.Stop = StopCame;
        StopCame = 0;
    }
    if (ContinueCame) {
        ContinueCame = 0;
        taken.Continue = true;
    }
    return taken;
}

bool StopSignalPending() {
    return StopCame != 0;
}

void StopAsThe(int signal) {
    Handle(signal, SIG_DFL, 0);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    // Here once continued (or at once, in a process group with no shell to
    // continue it, where the signal does nothing).
    Handle(signal, OnStop, 0);
}
