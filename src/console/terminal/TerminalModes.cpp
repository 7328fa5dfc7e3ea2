#include "console/terminal/TerminalModes.h"

namespace {

enum class RunSetting { Set, Reset, ByFrames };

struct ModeFacts {
    int Number;
    // A DEC private mode (CSI ? n), else an ANSI one (CSI n), which XTSAVE
    // cannot save.
    bool Private;
    // Its setting when nobody has changed it.
    bool SetByDefault;
    RunSetting ForRun;
};

// By TerminalMode.
constexpr ModeFacts Modes[TerminalModeCount] = {
    // xterm (and tmux and screen inside it) sends Alt+key as the key with
    // the 8th bit set unless asked for ESC then the key.
    {1036, true, false, RunSetting::Set},
    {2004, true, false, RunSetting::Set},
    {25, true, true, RunSetting::ByFrames},
    // A glyph in the last column waits there and the next one wraps to
    // the row below, as the frames expect of an 80-column terminal.
    {7, true, true, RunSetting::Set},
    // Off, which also takes the side margins away.
    {69, true, false, RunSetting::Reset},
    // Replace: a glyph overwrites its cell and moves nothing beside it.
    {4, false, false, RunSetting::Reset},
};

void AppendModeSequence(OutputBuffer& out, const ModeFacts& mode, std::string_view final) {
    AppendBytes(out, mode.Private ? "\x1b[?" : "\x1b[");
    AppendNumber(out, mode.Number);
    AppendBytes(out, final);
}

void AppendModeSetting(OutputBuffer& out, const ModeFacts& mode, bool set) {
    AppendModeSequence(out, mode, set ? "h" : "l");
}

// As reported; else the default, and the saved setting over it where the
// terminal keeps one (one without keeps the default).
void AppendModeAsFound(OutputBuffer& out, const ModeFacts& mode, int setting) {
    if (setting >= 1 && setting <= 4) {
        AppendModeSetting(out, mode, setting % 2 == 1);
        return;
    }
    AppendModeSetting(out, mode, mode.SetByDefault);
    if (mode.Private) {
        AppendModeSequence(out, mode, "r");
    }
}

void AppendModeFound(OutputBuffer& out, TerminalMode mode, const FoundModes& found) {
    AppendModeAsFound(out, Modes[int(mode)], found.Settings[int(mode)]);
}

int ModeIndex(int number, bool isPrivate) {
    for (int i = 0; i < TerminalModeCount; ++i) {
        if (Modes[i].Number == number && Modes[i].Private == isPrivate) {
            return i;
        }
    }
    return -1;
}

} // namespace

void AppendStartModes(OutputBuffer& out, bool ask, bool characterSets) {
    for (const ModeFacts& mode : Modes) {
        // Saved separately: some terminals save only the first of a list.
        if (mode.Private) {
            AppendModeSequence(out, mode, "s");
        }
        if (ask) {
            AppendModeSequence(out, mode, "$p");
        }
    }
    if (ask) {
        AppendBytes(out, "\x1bP$q q\x1b\\");
    }
    for (const ModeFacts& mode : Modes) {
        if (mode.ForRun != RunSetting::ByFrames) {
            AppendModeSetting(out, mode, mode.ForRun == RunSetting::Set);
        }
    }
    // The whole screen to scroll (DECSTBM, which also homes the cursor);
    // ASCII in G0 (DEC line drawing there shows letters as lines), shifted
    // in (SI), whatever G1 holds.
    AppendBytes(out, "\x1b[r");
    if (characterSets) {
        AppendBytes(out, "\x1b(B\x0f");
    }
}

bool HearModeAnswer(FoundModes& found, const DecodedKey& answer) {
    if (answer.What != DecodedKey::Answer) {
        return false;
    }
    int* kept = nullptr;
    int said = 0;
    bool modeReport =
        answer.Answered == AnswerKind::ModeReport || answer.Answered == AnswerKind::AnsiModeReport;
    if (modeReport && answer.NumberCount >= 2) {
        int index = ModeIndex(answer.Numbers[0], answer.Answered == AnswerKind::ModeReport);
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
    AppendModeFound(out, TerminalMode::AltSendsEscape, found);
    AppendModeFound(out, TerminalMode::BracketedPaste, found);
    AppendModeFound(out, TerminalMode::Autowrap, found);
    AppendModeFound(out, TerminalMode::SideMargins, found);
    AppendModeFound(out, TerminalMode::Insert, found);
    if (IsLinuxConsole(mode)) {
        AppendConsoleDefaults(out, found.ConsoleColours);
        AppendBytes(out, "\x1b[?0c");
    } else {
        AppendBytes(out, "\x1b[");
        AppendNumber(out, found.CursorStyle >= 0 ? found.CursorStyle : 0);
        AppendBytes(out, " q");
    }
    AppendModeFound(out, TerminalMode::CursorVisible, found);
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
