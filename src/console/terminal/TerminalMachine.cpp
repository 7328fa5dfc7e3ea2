// The terminal machine: the emulated PC shown on the terminal the program
// runs in, fed by its keyboard, and the terminal given back as it was found.
#include "console/terminal/TerminalMachine.h"
#include "console/Console.h"
#include "console/EventHooks.h"
#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/Input.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/LinuxVt.h"
#include "console/terminal/PosixFiles.h"
#include "console/terminal/Signals.h"
#include "console/terminal/TerminalModes.h"
#include "console/terminal/TerminalSpeaker.h"
#include "console/terminal/Tty.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <poll.h>
#include <unistd.h>

// --- The terminal's state ---------------------------------------------------------

ColourMode TerminalColours = ColourMode::Ansi16;
KeyboardModes TerminalKeyboard;
TerminalPicture ShownPicture;
OutputBuffer TerminalOutput;
bool StdoutIsTerminal = false;

namespace {

ConsolePalette ShownPalette;
int TerminalColumns = 80;
int TerminalRows = 25;

constexpr std::string_view NoTerminalMessage =
    "korvid-appgen: no terminal to run in (/dev/tty cannot be opened)\n";
constexpr std::string_view DumbTerminalMessage =
    "korvid-appgen: this terminal (TERM=dumb) cannot move the cursor or show colours\n";

[[noreturn]] void EndBeforeStart(std::string_view message) {
    ssize_t ignored = write(2, message.data(), message.size());
    (void)ignored;
    std::exit(1);
}

// A terminal that says it can do nothing but print lines is not written to
// at all. Unset TERM is taken as a VT100-class terminal.
bool TerminalIsDumb() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term) == "dumb";
}

FrameSource CurrentFrame(bool paletteStep) {
    FrameSource source;
    source.Screen = TextScreen;
    source.Mode = TerminalColours;
    ResolveColours(source, DacRegisters);
    source.CursorColumn = CursorColumn();
    source.CursorRow = CursorRow();
    source.CursorVisible = CursorShapeVisible(CursorShape());
    source.LastColumnWraps = TerminalColumns == ScreenColumns;
    source.PaletteStep = paletteStep;
    return source;
}

void AppendAllEndModes(OutputBuffer& out) {
    AppendEndModes(out, TerminalColours);
    AppendKeyboardEndModes(out, TerminalKeyboard);
}

// Everything again, after a resize or at start.
void Redraw() {
    ReadTerminalSize(TerminalColumns, TerminalRows);
    if (!ScreenFits()) {
        DrawSizeNotice(ShownPicture, TerminalColumns, TerminalOutput);
        FlushOutput();
        return;
    }
    DrawClear(ShownPicture, TerminalOutput);
    ComposeFrame();
    FlushOutput();
}

// The terminal has gone: no closing frame. The modes and settings go back
// in case it is still there after all (a SIGHUP sent by hand); a write that
// fails ends the writing.
[[noreturn]] void EndWithoutTerminal() {
    AppendAllEndModes(TerminalOutput);
    FlushOutput();
    LoseTerminal();
    RestoreTerminalSettings();
    std::_Exit(255);
}

void HandleSignals() {
    SignalsTaken taken = TakeSignals();
    if (taken.Hangup || TerminalLost()) {
        EndWithoutTerminal();
    }
    if (taken.Break) {
        PressBreak();
    }
    if (taken.Resize) {
        Redraw();
    }
}

// To the nanosecond, so that a retrace wait ends on its edge and not up to
// a millisecond after it; null: no time limit.
const timespec* PollTimeout(std::int64_t now, std::int64_t wake, timespec& timeout) {
    if (wake == std::numeric_limits<std::int64_t>::max()) {
        return nullptr;
    }
    std::int64_t wait = std::max<std::int64_t>(wake - now, 0);
    timeout.tv_sec = time_t(wait / 1000000000);
    timeout.tv_nsec = long(wait % 1000000000);
    return &timeout;
}

// One wait for the terminal, a signal or the time `wake`. The terminal is
// read even while the key queue is full, so that the break key is seen.
void WaitForEvents(std::int64_t now, std::int64_t wake) {
    pollfd fds[2] = {{SignalWakeFd(), POLLIN, 0}, {TerminalFd(), POLLIN, 0}};
    timespec timeout;
    if (ppoll(fds, 2, PollTimeout(now, wake, timeout), nullptr) <= 0) {
        return;
    }
    if (fds[1].revents & POLLIN) {
        ReadTerminalInput(MachineNow());
    } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        LoseTerminal();
    }
}

} // namespace

bool ScreenFits() {
    return TerminalColumns >= ScreenColumns && TerminalRows >= ScreenRows;
}

void FlushOutput() {
    WriteTerminal(OutputView(TerminalOutput));
    ClearOutput(TerminalOutput);
}

// Put together after whatever TerminalOutput holds, and taken off it again.
void PrepareEmergencyEndModes() {
    int mark = TerminalOutput.Length;
    AppendByte(TerminalOutput, '\x18'); // CAN: ends a sequence a crash cut short
    AppendAllEndModes(TerminalOutput);
    PrepareEmergencyRestore(OutputView(TerminalOutput).substr(std::size_t(mark)));
    TerminalOutput.Length = mark;
}

void ComposeFrame(bool paletteStep) {
    if (!ScreenFits()) {
        return;
    }
    if (IsLinuxConsole(TerminalColours)) {
        AppendConsolePalette(TerminalOutput, ShownPalette, DacRegisters);
    }
    DrawFrame(ShownPicture, CurrentFrame(paletteStep), TerminalOutput);
}

namespace {

// On a Linux virtual console, which way its palette works, and the cells it
// shows, where they can be read, so that the first fade darkens them.
void AdoptLinuxConsole() {
    TerminalColours = DecideConsoleColourMode(ReadLinuxConsoleFacts(TerminalFd()));
    int column = 1;
    int row = 1;
    if (ReadVirtualConsoleScreen(TerminalFd(), TextScreen, column, row)) {
        PlaceCursor(column, row);
    }
}

} // namespace

// The console core has just reset the screen to mode 3, blank, cursor at
// the top left: that is what the terminal is taken to show, unless it is a
// Linux virtual console that lets its screen be read.
void MachineStart() {
    if (TerminalIsDumb()) {
        EndBeforeStart(DumbTerminalMessage);
    }
    if (!OpenTerminal()) {
        EndBeforeStart(NoTerminalMessage);
    }
    TerminalColours = ChooseColourMode(std::getenv("TERM"), std::getenv("COLORTERM"),
                                       std::getenv("XTERM_VERSION"));
    TerminalKeyboard = ChooseKeyboardModes(std::getenv("TERM"));
    if (IsLinuxConsole(TerminalColours)) {
        AdoptLinuxConsole();
    }
    InstallSignalHandlers();
    ClearOutput(TerminalOutput);
    PrepareEmergencyEndModes();
    EnterRawMode();
    StdoutIsTerminal = IsThisTerminal(1);

    AppendStartModes(TerminalOutput);
    AppendKeyboardStartModes(TerminalOutput, TerminalKeyboard);
    Redraw();
    NoteMachineStarted();
}

std::int64_t MachineNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void MachineSleepUntil(std::int64_t deadline, bool wakeOnKey) {
    RingPendingTone(deadline);
    for (;;) {
        HandleSignals();
        if (wakeOnKey && KeysQueued() > 0) {
            return;
        }
        std::int64_t now = MachineNow();
        if (InputDeadline() <= now) {
            PassInputDeadline(now);
            if (wakeOnKey && KeysQueued() > 0) {
                return;
            }
        }
        if (now >= deadline) {
            return;
        }
        // A decoder with nothing left to hand out waits for bytes.
        std::int64_t silence = InputDeadline();
        WaitForEvents(now, silence > now ? std::min(deadline, silence) : deadline);
    }
}

void MachinePresent() {
    NotePresentStart();
    HandleSignals();
    ComposeFrame();
    FlushOutput();
    NotePresentEnd();
}

// The burst was written in a retrace: show it in that same retrace.
void MachinePaletteBurst() {
    NotePaletteBurstStart();
    HandleSignals();
    ComposeFrame(true);
    FlushOutput();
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

void MachineExit(int status) {
    RingPendingTone(MachineNow());
    if (TerminalLost()) {
        EndWithoutTerminal();
    }
    ComposeFrame();
    if (ScreenFits()) {
        AppendCursorMove(TerminalOutput, ShownPicture.Cursor, CursorColumn(), CursorRow());
    } else {
        AppendBytes(TerminalOutput, "\r\n"); // below the notice
    }
    AppendAllEndModes(TerminalOutput);
    FlushOutput();
    RestoreTerminalSettings();
    std::exit(status & 0xFF);
}
