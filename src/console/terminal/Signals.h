// Signals during the run. The handlers only note what came and write a byte
// to a pipe that the input wait watches, except the crash handler, which puts
// the terminal back and lets the signal do what it would have done.
//   SIGINT, SIGQUIT, SIGTERM: the break key.
//   SIGHUP: the terminal has gone.
//   SIGWINCH: the terminal has a new size.
//   SIGTSTP, SIGTTIN, SIGTTOU: give the terminal back and stop; SIGCONT:
//   take it again (the stop itself is StopAsThe, called from the main loop).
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
    int Stop = 0; // SIGTSTP, SIGTTIN or SIGTTOU
    bool Continue = false;
};
SignalsTaken TakeSignals();
// A stop signal has come and not yet been taken.
bool StopSignalPending();
// Stops the process as `signal` does by default (the shell sees the job
// stopped, "tty output" for SIGTTOU), and returns once it is continued.
void StopAsThe(int signal);
