#include "console/terminal/TerminalSession.h"

#include "console/Console.h"
#include "console/EventHooks.h"
#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/CallerTime.h"
#include "console/terminal/JobControl.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/LinuxVt.h"
#include "console/terminal/OutputStream.h"
#include "console/terminal/ScreenOnTerminal.h"
#include "console/terminal/Signals.h"
#include "console/terminal/TerminalCharacters.h"
#include "console/terminal/TerminalChoice.h"
#include "console/terminal/TerminalMachine.h"
#include "console/terminal/TerminalSpeaker.h"
#include "console/terminal/TerminalWait.h"
#include "console/terminal/TextTail.h"
#include "console/terminal/Tty.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

TerminalTaken TheTerminal;
TerminalChoice ChosenTerminal;

namespace {

// The time the terminal settings wait for the last output to drain.
constexpr std::int64_t DrainPatienceNs = 50000000;

constexpr std::string_view NoTerminalMessage =
    "korvid-appgen: no terminal to run in (/dev/tty cannot be opened)";
constexpr std::string_view DumbTerminalMessage =
    "korvid-appgen: this terminal (TERM=dumb) cannot move the cursor or show colours";

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(std::size_t(written));
    }
}

// A terminal that says it can do nothing but print lines is not written to
// at all. Unset TERM is taken as a VT100-class terminal.
bool TerminalIsDumb() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term) == "dumb";
}

void AppendAllEndModes(OutputBuffer& out) {
    AppendCharacterSetEnd(out, TheTerminal.Characters);
    AppendEndModes(out, TheTerminal.Colours, TheTerminal.Found);
    AppendKeyboardEndModes(out, TheTerminal.Keyboard);
    AppendPaletteGiveBack(out, TheTerminal.Palette);
}

// On a Linux virtual console, which way its palette works, and the cells it
// shows, where they can be read, so that the first fade darkens them.
void AdoptLinuxConsole() {
    LinuxConsoleFacts facts = ReadLinuxConsoleFacts(TerminalFd());
    TheTerminal.Colours = DecideConsoleColourMode(facts);
    if (facts.OnVirtualConsole) {
        // This machine's own screen: nothing to pace, and no questions,
        // whose answers would only cost each frame its bytes.
        TerminalPace.At = LinkPace::Unpaced;
    }
    ReadVirtualConsolePalette(TerminalFd(), TheTerminal.Found.ConsoleColours);
    int column = 1;
    int row = 1;
    if (ReadVirtualConsoleScreen(TerminalFd(), TextScreen, column, row)) {
        PlaceCursor(column, row);
    }
}

// None is left for the shell, and the end modes depend on them.
void AwaitAnswersStillOut() {
    AwaitLastAnswers();
    if (PendingSignals.Hangup || TerminalLost()) {
        EndWithoutTerminal();
    }
}

// The end modes, and the settings as found.
void GiveModesBack() {
    BeginEnding();
    AppendAllEndModes(TerminalOutput);
    FlushOutput();
    RestoreTerminalSettings(DrainPatienceNs);
}

} // namespace

// A door's caller reads the line on the terminal the board gave it, which
// may be raw (CR LF), or on its telnet connection.
void EndBeforeStart(std::string_view line, int status) {
    std::string_view end = ChosenTerminal.Door ? "\r\n" : "\n";
    WriteAll(2, line);
    WriteAll(2, end);
    if (ChosenTerminal.TelnetSocket >= 0) {
        WriteAll(ChosenTerminal.TelnetSocket, line);
        WriteAll(ChosenTerminal.TelnetSocket, "\r\n");
    }
    std::exit(status);
}

void TakeModes() {
    bool asking = TheTerminal.Keyboard.AskQuestions;
    AppendStartModes(TerminalOutput, asking,
                     TheTerminal.Characters.Kind != CharacterSetKind::Cp437);
    AppendKeyboardStartModes(TerminalOutput, TheTerminal.Keyboard);
    AppendCharacterSetStart(TerminalOutput, TheTerminal.Characters);
    ShownPicture.Shift = ShiftState::In;
    if (asking) {
        AppendPaletteQuestions(TerminalOutput, TheTerminal.Palette);
        AppendDirectColourQuestion(TerminalOutput, TheTerminal.DirectColour);
        AppendTerminalKindQuestion(TerminalOutput);
    }
    // A status question after them: the wait for the last answers at the
    // end covers theirs.
    WriteBatch(-1, asking && AnswersExpected(TerminalPace) ? AppendQuestion() : -1);
}

void TryTerminalPalette() {
    if (!PaletteTrialDue(TheTerminal.Palette)) {
        return;
    }
    AppendPaletteTrial(TerminalOutput, TheTerminal.Palette);
    PrepareEmergencyEndModes();
    // The wait for the last answers covers the trial's too.
    WriteBatch(-1, AnswersExpected(TerminalPace) ? AppendQuestion() : -1);
}

void GiveTerminalBack() {
    BeginEnding();
    LeaveTerminalPalette();
    PresentWhole();
    if (ScreenFits()) {
        AppendCursorMove(TerminalOutput, ShownPicture.Cursor, 1, ScreenRows);
    }
    AppendBytes(TerminalOutput, "\r\n");
    FlushOutput();
    AwaitAnswersStillOut();
    GiveModesBack();
    EndEnding();
    // Popped: the answer to the question asked again when the terminal is
    // taken again pushes them anew.
    TheTerminal.Keyboard.EnhancementPushed = false;
    PrepareEmergencyEndModes();
}

// The modes and settings go back in case the terminal is still there after
// all (a SIGHUP sent by hand); a write that fails ends the writing.
void EndWithoutTerminal() {
    BeginEnding();
    AppendAllEndModes(TerminalOutput);
    FlushOutput();
    LoseTerminal();
    RestoreTerminalSettings(0);
    std::_Exit(255);
}

// Put together after whatever TerminalOutput holds, and taken off it again.
void PrepareEmergencyEndModes() {
    int mark = TerminalOutput.Length;
    AppendByte(TerminalOutput, '\x18'); // CAN: ends a sequence a crash cut short
    AppendAllEndModes(TerminalOutput);
    PrepareEmergencyRestore(TailOf(OutputView(TerminalOutput), std::size_t(mark)));
    TerminalOutput.Length = mark;
}

// The console core has just reset the screen to mode 3, blank, cursor at
// the top left: that is what the terminal is taken to show, unless it is a
// Linux virtual console that lets its screen be read.
void MachineStart() {
    if (TerminalIsDumb()) {
        EndBeforeStart(DumbTerminalMessage, 1);
    }
    if (ChosenTerminal.TelnetSocket >= 0) {
        AdoptTelnetConnection(ChosenTerminal.TelnetSocket);
    } else if (!OpenTerminal()) {
        EndBeforeStart(NoTerminalMessage, 1);
    }
    ChooseCharacterSet();
    StartCallerClock();
    TheTerminal.Colours = ChooseColourMode(std::getenv("TERM"), std::getenv("COLORTERM"),
                                           std::getenv("XTERM_VERSION"));
    TheTerminal.DirectColour =
        StartDirectColourQuestion(TheTerminal.Colours, std::getenv("COLORTERM"));
    TheTerminal.Keyboard = ChooseKeyboardModes(std::getenv("TERM"));
    if (IsLinuxConsole(TheTerminal.Colours)) {
        AdoptLinuxConsole();
    }
    InstallSignalHandlers();
    ClearOutput(TerminalOutput);
    PrepareEmergencyEndModes();
    WaitUntilForeground();
    EnterRawMode();

    TakeModes();
    // At start its questions tell the link before the first fade.
    Redraw();
    NoteMachineStarted();
}

// The screen as the program left it, the cursor where it left it; the
// modes and settings as found.
void MachineExit(int status) {
    RingPendingTone(MachineNow());
    if (TerminalLost()) {
        EndWithoutTerminal();
    }
    BeginEnding();
    LeaveTerminalPalette();
    if (ScreenFits()) {
        PresentWhole();
    } else {
        AppendBytes(TerminalOutput, "\r\n"); // below the notice
        FlushOutput();
    }
    AwaitAnswersStillOut();
    // Pressed after the program's last break check, on its way out.
    if (ActOnLateBreak()) {
        status = 255;
        BeginEnding();
        if (ScreenFits()) {
            PresentWhole();
        } else {
            AppendBytes(TerminalOutput, "^C\r\n");
            FlushOutput();
        }
    }
    GiveModesBack();
    std::exit(status & 0xFF);
}
