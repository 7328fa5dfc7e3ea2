// The terminal machine: the emulated PC shown on the terminal the program
// runs in, fed by its keyboard, and the terminal given back as it was found.
#include "console/terminal/TerminalMachine.h"
#include "console/Console.h"
#include "console/EventHooks.h"
#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/Input.h"
#include "console/terminal/LinkPace.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/LinuxVt.h"
#include "console/terminal/PosixFiles.h"
#include "console/terminal/Signals.h"
#include "console/terminal/TerminalModes.h"
#include "console/terminal/TerminalSpeaker.h"
#include "console/terminal/Tty.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <poll.h>
#include <unistd.h>

// --- The terminal's state ---------------------------------------------------------

ColourMode TerminalColours = ColourMode::Ansi16;
KeyboardModes TerminalKeyboard;
FoundModes TerminalFound;
TerminalPicture ShownPicture;
OutputBuffer TerminalOutput;
bool StdoutIsTerminal = false;

namespace {

ConsolePalette ShownPalette;
int TerminalColumns = 80;
int TerminalRows = 25;

// How far behind the terminal is; a frame that came due while it was too
// far behind waits, and goes (showing the screen of that later moment) once
// the terminal has caught up.
LinkPace Pace;
bool FrameHeld = false;
bool HeldPaletteStep = false;

// Terminals that know synchronised output (DEC private mode 2026) show
// what is between these two at once.
constexpr std::string_view FrameStart = "\x1b[?2026h";
constexpr std::string_view FrameEnd = "\x1b[?2026l";

constexpr std::int64_t Forever = std::numeric_limits<std::int64_t>::max();
// On the way out, how long the terminal may take no output before the rest
// is given up: an ending signal or break acts within this.
constexpr std::int64_t EndingPatienceNs = 50000000;

// Signals taken from the pipe and not yet acted on.
SignalsTaken PendingSignals;
// Output was given up part way: what the terminal shows is not known, and
// it may stand in the middle of a sequence.
bool OutputCut = false;
// Set on the way out: output then waits for the terminal only while it
// goes on taking some, until OutputDeadline.
bool Ending = false;
std::int64_t OutputDeadline = Forever;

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
    // Every frame that is not a palette step is exact, so each screen
    // settles in its own colours.
    if (paletteStep && ApproximateStepsWanted(Pace)) {
        ResolveApproximateColours(source, DacRegisters);
    } else {
        ResolveColours(source, DacRegisters);
    }
    source.CursorColumn = CursorColumn();
    source.CursorRow = CursorRow();
    source.CursorVisible = CursorShapeVisible(CursorShape());
    source.LastColumnWraps = TerminalColumns == ScreenColumns;
    source.PaletteStep = paletteStep;
    return source;
}

void AppendAllEndModes(OutputBuffer& out) {
    AppendEndModes(out, TerminalColours, TerminalFound);
    AppendKeyboardEndModes(out, TerminalKeyboard);
}

void WriteOutputAsTaken();
void AwaitLastAnswers();

// TerminalOutput in one write, with where the questions in it end.
void WriteBatch(int leadingEnd, int trailingEnd) {
    NoteBatchWritten(Pace, TerminalOutput.Length, leadingEnd, trailingEnd, MachineNow());
    WriteOutputAsTaken();
}

int AppendQuestion() {
    AppendBytes(TerminalOutput, StatusQuestion);
    return TerminalOutput.Length;
}

// The screen as it is now, framed for synchronised output, with questions
// before (to time the link) and after it as the pace wants them; nothing
// at all when nothing that can be seen has changed.
void SendFrame(bool paletteStep) {
    FrameHeld = false;
    bool framed = !IsLinuxConsole(TerminalColours); // which knows no mode 2026
    int start = TerminalOutput.Length;
    int leadingEnd = LeadingQuestionWanted(Pace) ? AppendQuestion() : -1;
    if (framed) {
        AppendBytes(TerminalOutput, FrameStart);
    }
    int drawn = TerminalOutput.Length;
    ComposeFrame(paletteStep);
    if (TerminalOutput.Length == drawn) {
        TerminalOutput.Length = start;
        if (start > 0) {
            FlushOutput();
        }
        return;
    }
    if (framed) {
        AppendBytes(TerminalOutput, FrameEnd);
    }
    int trailingEnd = TrailingQuestionWanted(Pace, MachineNow()) ? AppendQuestion() : -1;
    WriteBatch(leadingEnd, trailingEnd);
}

// A frame now, or once the terminal has caught up. A palette step's frame
// leaves blank cells' colours for later; a held frame does so only if every
// frame it stands for would.
void PresentFrame(bool paletteStep) {
    bool step = paletteStep && (!FrameHeld || HeldPaletteStep);
    std::int64_t now = MachineNow();
    NoteTimePassed(Pace, now);
    if (!FrameMayGo(Pace, now)) {
        FrameHeld = true;
        HeldPaletteStep = step;
        return;
    }
    SendFrame(step);
}

void SendHeldFrame() {
    std::int64_t now = MachineNow();
    NoteTimePassed(Pace, now);
    if (FrameHeld && FrameMayGo(Pace, now)) {
        SendFrame(HeldPaletteStep);
    }
}

// The modes for the run, with the questions that tell the modes found, and
// a status question after them: the wait for the last answers at the end
// covers theirs.
void TakeModes() {
    bool asking = TerminalKeyboard.AskQuestions;
    AppendStartModes(TerminalOutput, asking);
    AppendKeyboardStartModes(TerminalOutput, TerminalKeyboard);
    WriteBatch(-1, asking && AnswersExpected(Pace) ? AppendQuestion() : -1);
}

// Everything again, after a resize or at start; at start its questions
// tell the link before the first fade.
void Redraw() {
    FrameHeld = false;
    ReadTerminalSize(TerminalColumns, TerminalRows);
    if (!ScreenFits()) {
        DrawSizeNotice(ShownPicture, TerminalColumns, TerminalOutput);
        FlushOutput();
        return;
    }
    DrawClear(ShownPicture, TerminalOutput);
    SendFrame(false);
}

// Takes the signals that have come: the break key's is pressed at once
// (that only sets the flag), the others wait in PendingSignals.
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

void BeginEnding() {
    Ending = true;
    OutputDeadline = MachineNow() + EndingPatienceNs;
}

// The terminal has gone: no closing frame. The modes and settings go back
// in case it is still there after all (a SIGHUP sent by hand); a write that
// fails ends the writing.
[[noreturn]] void EndWithoutTerminal() {
    BeginEnding();
    AppendAllEndModes(TerminalOutput);
    FlushOutput();
    LoseTerminal();
    RestoreTerminalSettings(0);
    std::_Exit(255);
}

// --- Job control ---------------------------------------------------------------------

// A job in the background waits, stopped, until the shell brings it to the
// foreground. In a process group that no shell will continue the stop does
// nothing: then it waits in small steps, and the ending signals still end it.
void WaitUntilForeground() {
    while (!TerminalInForeground() && !TerminalLost()) {
        StopAsThe(SIGTTOU);
        TakePendingSignals();
        PendingSignals.Continue = false; // the continue that ended this stop
        if (TerminalInForeground()) {
            return;
        }
        pollfd wake = {SignalWakeFd(), POLLIN, 0};
        timespec step = {0, 50000000};
        ppoll(&wake, 1, &step, nullptr);
        TakePendingSignals();
        if (PendingSignals.Hangup || BreakPending()) {
            std::_Exit(255); // the terminal is someone else's: nothing to show or give back
        }
    }
}

// The terminal as it was found: settings, modes, cursor, colours (and the
// Linux console's palette), with the cursor below the picture for the shell.
void GiveTerminalBack() {
    BeginEnding();
    if (ScreenFits()) {
        AppendCursorMove(TerminalOutput, ShownPicture.Cursor, 1, ScreenRows);
    }
    AppendBytes(TerminalOutput, "\r\n");
    FlushOutput();
    // Or the shell would read them while the program is stopped; and the
    // end modes depend on them.
    AwaitLastAnswers();
    if (PendingSignals.Hangup || TerminalLost()) {
        EndWithoutTerminal();
    }
    BeginEnding();
    AppendAllEndModes(TerminalOutput);
    FlushOutput();
    RestoreTerminalSettings(EndingPatienceNs);
    Ending = false;
    OutputDeadline = Forever;
    // Popped: the answer to the question asked again when the terminal is
    // taken again pushes them anew.
    TerminalKeyboard.EnhancementPushed = false;
    PrepareEmergencyEndModes();
}

// Raw mode and the modes again, and every cell and palette entry painted
// anew: nothing the terminal shows is known any more.
void TakeTerminalAgain() {
    WaitUntilForeground();
    EnterRawMode();
    TakeModes();
    ShownPalette.Known = false;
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

// Answers still on their way would reach the shell after the program: they
// are waited for, as long as the round trips seen say they may take. A
// hangup, the break key or an ending signal ends the wait.
void AwaitLastAnswers() {
    std::int64_t end = LastAnswerDeadline(Pace, MachineNow());
    while (AnswersOutstanding(Pace) && !TerminalLost() && !PendingSignals.Hangup &&
           !BreakPending()) {
        std::int64_t now = MachineNow();
        if (now >= end) {
            return;
        }
        pollfd fds[2] = {{SignalWakeFd(), POLLIN, 0}, {TerminalFd(), POLLIN, 0}};
        timespec timeout;
        if (ppoll(fds, 2, PollTimeout(now, end, timeout), nullptr) <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            TakePendingSignals();
        }
        if (fds[1].revents & POLLIN) {
            ReadTerminalAnswers(MachineNow());
        } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return;
        }
    }
}

} // namespace

void NoteTerminalAnswer(AnswerKind kind, std::int64_t arrival) {
    if (kind == AnswerKind::Status) {
        NoteStatusAnswer(Pace, arrival);
    }
}

bool ScreenFits() {
    return TerminalColumns >= ScreenColumns && TerminalRows >= ScreenRows;
}

namespace {

// Output is given up rather than waited for: the program is to end or stop;
// on the way out, once the terminal has taken nothing for too long.
bool OutputNotWorthWaitingFor() {
    if (Ending) {
        return MachineNow() >= OutputDeadline;
    }
    return BreakPending() || PendingSignals.Hangup || PendingSignals.Stop != 0;
}

// Until the terminal can take output; keys and signals are taken meanwhile.
void WaitForOutputRoom() {
    pollfd fds[2] = {{SignalWakeFd(), POLLIN, 0}, {TerminalFd(), POLLOUT | POLLIN, 0}};
    timespec timeout;
    ppoll(fds, 2, PollTimeout(MachineNow(), Ending ? OutputDeadline : Forever, timeout), nullptr);
    if (fds[0].revents & POLLIN) {
        TakePendingSignals();
    }
    if (fds[1].revents & POLLIN) {
        ReadTerminalInput(MachineNow());
    } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        LoseTerminal();
    }
}

// TerminalOutput as fast as the terminal takes it.
void WriteOutputAsTaken() {
    std::string_view rest = OutputView(TerminalOutput);
    while (!rest.empty() && !TerminalLost()) {
        std::size_t taken = WriteTerminalSome(rest);
        rest.remove_prefix(taken);
        if (rest.empty()) {
            break;
        }
        if (taken > 0 && Ending) {
            OutputDeadline = MachineNow() + EndingPatienceNs;
        }
        if (OutputNotWorthWaitingFor()) {
            OutputCut = true;
            break;
        }
        WaitForOutputRoom();
    }
    ClearOutput(TerminalOutput);
}

} // namespace

void FlushOutput() {
    WriteBatch(-1, -1);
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
    if (OutputCut) {
        // CAN ends whatever sequence the cut left open; then all again.
        OutputCut = false;
        AppendByte(TerminalOutput, '\x18');
        ShownPalette.Known = false;
        if (ScreenFits()) {
            DrawClear(ShownPicture, TerminalOutput);
        }
    }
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
    LinuxConsoleFacts facts = ReadLinuxConsoleFacts(TerminalFd());
    TerminalColours = DecideConsoleColourMode(facts);
    if (facts.OnVirtualConsole) {
        // This machine's own screen: nothing to pace, and no questions,
        // whose answers would only cost each frame its bytes.
        Pace.At = LinkPace::Unpaced;
    }
    ReadVirtualConsolePalette(TerminalFd(), TerminalFound.ConsoleColours);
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
    WaitUntilForeground();
    EnterRawMode();
    StdoutIsTerminal = IsThisTerminal(1);

    TakeModes();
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
        SendHeldFrame();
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
        std::int64_t wake = silence > now ? std::min(deadline, silence) : deadline;
        WaitForEvents(now, FrameHeld ? std::min(wake, PaceDeadline(Pace)) : wake);
    }
}

void MachinePresent() {
    NotePresentStart();
    HandleSignals();
    PresentFrame(false);
    NotePresentEnd();
}

// The burst was written in a retrace: show it in that same retrace.
void MachinePaletteBurst() {
    NotePaletteBurstStart();
    HandleSignals();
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

void MachineExit(int status) {
    RingPendingTone(MachineNow());
    if (TerminalLost()) {
        EndWithoutTerminal();
    }
    BeginEnding();
    ComposeFrame();
    if (ScreenFits()) {
        AppendCursorMove(TerminalOutput, ShownPicture.Cursor, CursorColumn(), CursorRow());
    } else {
        AppendBytes(TerminalOutput, "\r\n"); // below the notice
    }
    FlushOutput();
    // None for the shell; and the end modes depend on the answers to the
    // questions at the start.
    AwaitLastAnswers();
    if (PendingSignals.Hangup || TerminalLost()) {
        EndWithoutTerminal();
    }
    BeginEnding();
    if (BreakPending()) {
        // Pressed after the program's last break check, on its way out.
        AppendBytes(TerminalOutput, "^C\r\n");
        status = 255;
    }
    AppendAllEndModes(TerminalOutput);
    FlushOutput();
    RestoreTerminalSettings(EndingPatienceNs);
    std::exit(status & 0xFF);
}
