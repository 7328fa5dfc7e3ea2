#include "console/terminal/TerminalModes.h"

#include "console/terminal/LinuxConsole.h"

void AppendStartModes(OutputBuffer& out) {
    // xterm (and tmux and screen inside it) sends Alt+key as the key with
    // the 8th bit set unless asked for ESC then the key. The mode as found
    // is saved first (XTSAVE) where the terminal keeps such a record.
    AppendBytes(out, "\x1b[?1036s\x1b[?1036h");
}

void AppendEndModes(OutputBuffer& out, ColourMode mode) {
    // Reset, then the saved setting put back (XTRESTORE) where there is one:
    // a terminal without the record keeps the reset.
    AppendBytes(out, "\x1b[0m\x1b[?1036l\x1b[?1036r");
    if (IsLinuxConsole(mode)) {
        AppendConsoleDefaults(out);
        AppendBytes(out, "\x1b[?0c");
    } else {
        AppendBytes(out, "\x1b[0 q");
    }
    AppendBytes(out, "\x1b[?25h");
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
