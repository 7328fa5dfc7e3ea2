// The modes the program asks of the terminal for its run and gives back at
// the end as the terminal had them, and the cursor's looks.
#pragma once

#include "console/terminal/ColourMapping.h"
#include "console/terminal/KeyDecoder.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/OutputBuffer.h"

// The modes the run changes. DEC private modes: ESC-prefixed Alt keys
// (1036), bracketed paste (2004), the cursor shown (25), autowrap (DECAWM,
// 7), left and right margins (DECLRMM, 69); and one ANSI mode, insert
// (IRM, 4).
enum class TerminalMode {
    AltSendsEscape,
    BracketedPaste,
    CursorVisible,
    Autowrap,
    SideMargins,
    Insert,
    Count
};
constexpr int TerminalModeCount = int(TerminalMode::Count);

// What the terminal was found with at the start.
struct FoundModes {
    // Each mode's setting as DECRQM reported it: 1 set, 2 reset, 3 and 4
    // the same for good; 0 when not told (or not known to it).
    int Settings[TerminalModeCount] = {};
    // DECSCUSR's parameter as DECRQSS reported it; -1 when not told.
    int CursorStyle = -1;
    // The Linux console's palette, where it could be read.
    ConsolePalette ConsoleColours;
};

// Each private mode saved (XTSAVE) and, where `ask`, each mode asked about
// (DECRQM), as is the cursor style (DECRQSS); then the modes for the run:
// ESC-prefixed Alt keys and bracketed paste on, and a known drawing state
// (replace, autowrap, the whole screen to scroll and no side margins, ASCII
// shifted in). Origin mode (DECOM) is left as found: with the whole screen
// to scroll and no side margins it moves nothing. The answers come as keys
// of the kind Answer. The scroll region's reset moves the cursor to the top
// left.
// Without `characterSets` (a code page 437 terminal, which shows SI as a
// glyph and knows no G0 and G1) the character sets are left alone.
void AppendStartModes(OutputBuffer& out, bool ask, bool characterSets = true);
// Takes in an answer to those questions; true when what AppendEndModes
// sends has changed.
bool HearModeAnswer(FoundModes& found, const DecodedKey& answer);
// Everything AppendStartModes and the run changed, back as found: each
// mode as the terminal reported it, else reset to its default and then
// restored (XTRESTORE) where the terminal saved it; the cursor style as
// reported, else the terminal's own; the colours to the defaults (SGR 0);
// the Linux console's palette as read, else its default, and its bell.
// What cannot be asked about (the scroll region, the side margins, the
// character set) stays as the start set it: the terminal's defaults.
void AppendEndModes(OutputBuffer& out, ColourMode mode, const FoundModes& found);
// A thin underline, as the VGA draws it.
void AppendCursorShown(OutputBuffer& out, ColourMode mode);
void AppendCursorHidden(OutputBuffer& out);
// Blank, in the terminal's default colours, cursor at the top left.
void AppendClearTerminal(OutputBuffer& out);
