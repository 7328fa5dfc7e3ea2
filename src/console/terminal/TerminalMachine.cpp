// The terminal machine: the emulated PC shown on the terminal the program
// runs in, fed by its keyboard, and the terminal given back as it was found.
#include "console/Console.h"
#include "console/Machine.h"
#include "console/PcState.h"
#include "console/terminal/ColourWriter.h"
#include "console/terminal/Display.h"
#include "console/terminal/Input.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/OutputBuffer.h"
#include "console/terminal/PosixFiles.h"
#include "console/terminal/Signals.h"
#include "console/terminal/TerminalModes.h"
#include "console/terminal/Tty.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <poll.h>
#include <unistd.h>

namespace {

// --- The terminal's state ---------------------------------------------------------

ColourMode Mode = ColourMode::Ansi16;
TerminalPicture Picture;
ConsolePalette ShownPalette;
OutputBuffer Output;
int TerminalColumns = 80;
int TerminalRows = 25;
bool StdoutIsTerminal = false;

// A tone waits for the sleep after it, whose length is the tone's.
bool TonePending = false;
int ToneHertz = 0;
std::int64_t ToneStart = 0;

constexpr std::string_view NoTerminalMessage =
    "korvid-appgen: no terminal to run in (/dev/tty cannot be opened)\n";

bool ScreenFits() {
    return TerminalColumns >= ScreenColumns && TerminalRows >= ScreenRows;
}

void Flush() {
    WriteTerminal(OutputView(Output));
    ClearOutput(Output);
}

FrameSource CurrentFrame(bool paletteStep) {
    FrameSource source;
    source.Screen = TextScreen;
    source.Mode = Mode;
    ResolveColours(source, DacRegisters);
    source.CursorColumn = CursorColumn();
    source.CursorRow = CursorRow();
    source.CursorVisible = CursorShapeVisible(CursorShape());
    source.LastColumnWraps = TerminalColumns == ScreenColumns;
    source.PaletteStep = paletteStep;
    return source;
}

// The frame into Output, without writing it.
void ComposeFrame(bool paletteStep = false) {
    if (!ScreenFits()) {
        return;
    }
    if (Mode == ColourMode::ConsolePalette) {
        AppendConsolePalette(Output, ShownPalette, DacRegisters);
    }
    DrawFrame(Picture, CurrentFrame(paletteStep), Output);
}

// Everything again, after a resize or at start.
void Redraw() {
    ReadTerminalSize(TerminalColumns, TerminalRows);
    if (!ScreenFits()) {
        DrawSizeNotice(Picture, TerminalColumns, Output);
        Flush();
        return;
    }
    DrawClear(Picture, Output);
    ComposeFrame();
    Flush();
}

// The terminal has gone: no closing frame. The modes and settings go back
// in case it is still there after all (a SIGHUP sent by hand); a write that
// fails ends the writing.
[[noreturn]] void EndWithoutTerminal() {
    AppendEndModes(Output, Mode);
    Flush();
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

void Ring(int lengthMs) {
    if (Mode == ColourMode::ConsolePalette) {
        AppendBellTone(Output, ToneHertz, std::clamp(lengthMs, 1, 2000));
    }
    AppendByte(Output, '\a');
    Flush();
    TonePending = false;
}

void RingPendingTone(std::int64_t until) {
    if (TonePending) {
        Ring(int(std::min<std::int64_t>((until - ToneStart) / 1000000, 2000)));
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

// One wait for the terminal, a signal or the time `wake`.
void WaitForEvents(std::int64_t now, std::int64_t wake) {
    pollfd fds[2] = {{SignalWakeFd(), POLLIN, 0}, {TerminalFd(), POLLIN, 0}};
    int count = InputWanted() ? 2 : 1;
    timespec timeout;
    if (ppoll(fds, nfds_t(count), PollTimeout(now, wake, timeout), nullptr) <= 0) {
        return;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        ReadTerminalInput(MachineNow());
    } else if (count == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        LoseTerminal();
    }
}

} // namespace

void MachineStart() {
    if (!OpenTerminal()) {
        ssize_t ignored = write(2, NoTerminalMessage.data(), NoTerminalMessage.size());
        (void)ignored;
        std::exit(1);
    }
    Mode = ChooseColourMode(std::getenv("TERM"), std::getenv("COLORTERM"),
                            std::getenv("XTERM_VERSION"));
    InstallSignalHandlers();
    ClearOutput(Output);
    AppendByte(Output, '\x18'); // CAN: ends a sequence a crash cut short
    AppendEndModes(Output, Mode);
    PrepareEmergencyRestore(OutputView(Output));
    ClearOutput(Output);
    EnterRawMode();
    StdoutIsTerminal = IsThisTerminal(1);

    VideoMode = 3;
    for (int cell = 0; cell < ScreenCells; ++cell) {
        TextScreen[cell * 2] = ' ';
        TextScreen[cell * 2 + 1] = 7;
    }
    PlaceCursor(1, 1);
    AppendStartModes(Output);
    Redraw();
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
    HandleSignals();
    ComposeFrame();
    Flush();
}

// The burst was written in a retrace: show it in that same retrace.
void MachinePaletteBurst() {
    HandleSignals();
    ComposeFrame(true);
    Flush();
}

void MachineToneOn(int hertz) {
    RingPendingTone(MachineNow());
    TonePending = true;
    ToneHertz = hertz;
    ToneStart = MachineNow();
}

void MachineToneOff() {
    RingPendingTone(MachineNow());
}

void MachineBell() {
    AppendByte(Output, '\a');
    Flush();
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

void MachineWriteStdout(const char* bytes, int count) {
    bool onTerminal = StdoutIsTerminal && !TerminalLost();
    if (onTerminal && ScreenFits()) {
        // The report starts where the emulated cursor is.
        ComposeFrame();
        AppendCursorMove(Output, Picture.Cursor, CursorColumn(), CursorRow());
        Flush();
    }
    for (int written = 0; written < count;) {
        ssize_t result = write(1, bytes + written, std::size_t(count - written));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            break;
        }
        written += int(result);
    }
    if (onTerminal) {
        // The emulated screen takes the report too, so the picture left at
        // the end holds it and the cursor stands after it. The terminal may
        // have scrolled otherwise than the screen: paint it all again.
        for (int i = 0; i < count; ++i) {
            WriteConsoleChar(Byte(bytes[i]));
        }
        if (ScreenFits()) {
            DrawClear(Picture, Output);
        }
    }
}

void MachineExit(int status) {
    RingPendingTone(MachineNow());
    if (TerminalLost()) {
        EndWithoutTerminal();
    }
    ComposeFrame();
    if (ScreenFits()) {
        AppendCursorMove(Output, Picture.Cursor, CursorColumn(), CursorRow());
    } else {
        AppendBytes(Output, "\r\n"); // below the notice
    }
    AppendEndModes(Output, Mode);
    Flush();
    RestoreTerminalSettings();
    std::exit(status & 0xFF);
}
