// Signals during the run. The handlers only note what came and write a byte
// to a pipe that the input wait watches, except the crash handler, which puts
// the terminal back and lets the signal do what it would have done.
//   SIGINT, SIGQUIT, SIGTERM: the break key.
//   SIGHUP: the terminal has gone.
//   SIGWINCH: the terminal has a new size.
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: restore the terminal, re-raise.
//   SIGPIPE: ignored, so that a closed standard output is an error to write.
#pragma once

void InstallSignalHandlers();
// Readable when a signal has come since the last TakeSignals.
int SignalWakeFd();

struct SignalsTaken {
    bool Break = false;
    bool Hangup = false;
    bool Resize = false;
};
SignalsTaken TakeSignals();
