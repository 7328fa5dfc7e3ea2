#include "console/terminal/TerminalModes.h"

namespace {

struct ModeFacts {
    int Number;
    // Its setting when nobody has changed it.
    bool SetByDefault;
};

// By PrivateMode.
constexpr ModeFacts Modes[PrivateModeCount] = {
    // xterm (and tmux and screen inside it) sends Alt+key as the key with
    // the 8th bit set unless asked for ESC then the key.
    {1036, false},
    {2004, false},
    {25, true},
};

void AppendPrivateMode(OutputBuffer& out, int number, char final) {
    AppendBytes(out, "\x1b[?");
    AppendNumber(out, number);
    AppendByte(out, Byte(final));
}

void AppendModeSetting(OutputBuffer& out, int number, bool set) {
    AppendPrivateMode(out, number, set ? 'h' : 'l');
}

// As reported; else the default, and the saved setting over it where the
// terminal keeps one (one without keeps the default).
void AppendModeAsFound(OutputBuffer& out, const ModeFacts& mode, int setting) {
    if (setting >= 1 && setting <= 4) {
        AppendModeSetting(out, mode.Number, setting % 2 == 1);
        return;
    }
    AppendModeSetting(out, mode.Number, mode.SetByDefault);
    AppendPrivateMode(out, mode.Number, 'r');
}

int ModeIndex(int number) {
    for (int i = 0; i < PrivateModeCount; ++i) {
        if (Modes[i].Number == number) {
            return i;
        }
    }
    return -1;
}

} // namespace

void AppendStartModes(OutputBuffer& out, bool ask) {
    // Saved separately: some terminals save only the first of a list.
    for (const ModeFacts& mode : Modes) {
        AppendPrivateMode(out, mode.Number, 's');
        if (ask) {
            AppendBytes(out, "\x1b[?");
            AppendNumber(out, mode.Number);
            AppendBytes(out, "$p");
        }
    }
    if (ask) {
        AppendBytes(out, "\x1bP$q q\x1b\\");
    }
    AppendModeSetting(out, Modes[int(PrivateMode::AltSendsEscape)].Number, true);
    AppendModeSetting(out, Modes[int(PrivateMode::BracketedPaste)].Number, true);
}

bool HearModeAnswer(FoundModes& found, const DecodedKey& answer) {
    if (answer.What != DecodedKey::Answer) {
        return false;
    }
    int* kept = nullptr;
    int said = 0;
    if (answer.Answered == AnswerKind::ModeReport && answer.NumberCount >= 2) {
        int index = ModeIndex(answer.Numbers[0]);
        kept = index >= 0 ? &found.Settings[index] : nullptr;
        said = answer.Numbers[1];
    } else if (answer.Answered == AnswerKind::CursorStyle && answer.NumberCount >= 1) {
        kept = &found.CursorStyle;
        said = answer.Numbers[0];
    }
    if (kept == nullptr || *kept == said) {
        return false;
    }
    *kept = said;
    return true;
}

void AppendEndModes(OutputBuffer& out, ColourMode mode, const FoundModes& found) {
    AppendBytes(out, "\x1b[0m");
    AppendModeAsFound(out, Modes[int(PrivateMode::AltSendsEscape)],
                      found.Settings[int(PrivateMode::AltSendsEscape)]);
    AppendModeAsFound(out, Modes[int(PrivateMode::BracketedPaste)],
                      found.Settings[int(PrivateMode::BracketedPaste)]);
    if (IsLinuxConsole(mode)) {
        AppendConsoleDefaults(out, found.ConsoleColours);
        AppendBytes(out, "\x1b[?0c");
    } else {
        AppendBytes(out, "\x1b[");
        AppendNumber(out, found.CursorStyle >= 0 ? found.CursorStyle : 0);
        AppendBytes(out, " q");
    }
    AppendModeAsFound(out, Modes[int(PrivateMode::CursorVisible)],
                      found.Settings[int(PrivateMode::CursorVisible)]);
}

void AppendCursorShown(OutputBuffer& out, ColourMode mode) {
    if (IsLinuxConsole(mode)) {
        // The Linux console has its own sequence and would print DECSCUSR's
        // final byte.
        AppendBytes(out, "\x1b[?2c");
    } else {
        AppendBytes(out, "\x1b[3 q"); // blinking underline, as on the VGA
    }
    AppendBytes(out, "\x1b[?25h");
}

void AppendCursorHidden(OutputBuffer& out) {
    AppendBytes(out, "\x1b[?25l");
}

void AppendClearTerminal(OutputBuffer& out) {
    AppendBytes(out, "\x1b[0m\x1b[H\x1b[2J");
}
