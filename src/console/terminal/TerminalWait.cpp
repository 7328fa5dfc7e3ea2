#include "console/terminal/TerminalWait.h"

#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/CallerTime.h"
#include "console/terminal/Input.h"
#include "console/terminal/Tty.h"

#include <algorithm>
#include <ctime>
#include <poll.h>

SignalsTaken PendingSignals;

namespace {

// To the nanosecond, so that a retrace wait ends on its edge and not up to
// a millisecond after it; null: no time limit.
const timespec* PollTimeout(std::int64_t wake, std::int64_t now, timespec& timeout) {
    if (wake == Forever) {
        return nullptr;
    }
    std::int64_t wait = std::max<std::int64_t>(wake - now, 0);
    timeout.tv_sec = time_t(wait / 1000000000);
    timeout.tv_nsec = long(wait % 1000000000);
    return &timeout;
}

short TerminalEvents(WaitFor what) {
    switch (what) {
    case WaitFor::Room:
        return POLLIN | POLLOUT;
    case WaitFor::Signals:
        return 0;
    default:
        return POLLIN;
    }
}

void TakeTerminalEvents(short events, WaitFor what) {
    if (events & POLLIN) {
        if (what == WaitFor::Answers) {
            ReadTerminalAnswers(MachineNow());
        } else {
            ReadTerminalInput(MachineNow());
        }
    } else if (events & (POLLHUP | POLLERR | POLLNVAL)) {
        LoseTerminal();
    }
}

} // namespace

// A door caller's time running out ends any wait, as the break key does.
void WaitForTerminal(std::int64_t wake, WaitFor what) {
    bool terminal = what != WaitFor::Signals && !TerminalLost();
    pollfd fds[2] = {{SignalWakeFd(), POLLIN, 0}, {TerminalFd(), TerminalEvents(what), 0}};
    timespec timeout;
    std::int64_t began = MachineNow();
    int ready = ppoll(fds, terminal ? 2 : 1,
                      PollTimeout(std::min(wake, CallerTimeUp()), began, timeout), nullptr);
    std::int64_t ended = MachineNow();
    ActOnCallerTime(ended);
    if (ready < 0) {
        return; // a signal: nothing is known of the terminal
    }
    if (terminal) {
        NoteTerminalWait(began, ended, fds[1].revents & POLLIN, fds[0].revents & POLLIN);
    }
    if (ready == 0) {
        return;
    }
    if (fds[0].revents & POLLIN) {
        TakePendingSignals();
    }
    if (terminal) {
        TakeTerminalEvents(fds[1].revents, what);
    }
}

void TakeWhatHasCome() {
    WaitForTerminal(0, WaitFor::Keys);
}

void TakePendingSignals() {
    SignalsTaken taken = TakeSignals();
    if (taken.Break) {
        PressBreak();
    }
    PendingSignals.Hangup = PendingSignals.Hangup || taken.Hangup;
    PendingSignals.Resize = PendingSignals.Resize || taken.Resize;
    PendingSignals.Continue = PendingSignals.Continue || taken.Continue;
    if (taken.Stop != 0) {
        PendingSignals.Stop = taken.Stop;
    }
}

bool RunToEnd() {
    return BreakPending() || PendingSignals.Hangup;
}

bool WaitsCutShort() {
    return RunToEnd() || PendingSignals.Stop != 0 || TerminalLost();
}
