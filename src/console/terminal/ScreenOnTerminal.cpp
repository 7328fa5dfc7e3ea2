#include "console/terminal/ScreenOnTerminal.h"

#include "console/Console.h"
#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/OutputStream.h"
#include "console/terminal/TerminalMachine.h"
#include "console/terminal/TerminalWait.h"
#include "console/terminal/Tty.h"

#include <algorithm>
#include <cstring>
#include <string_view>

TerminalPicture ShownPicture;

namespace {

struct ScreenShown {
    // The Linux console's own palette, as last set.
    ConsolePalette Palette;
    // A terminal's own palette, as last set; once given back, not used
    // again until the terminal is taken again.
    PaletteShown OwnPalette;
    bool OwnPaletteLeft = false;
    int Columns = 80;
    int Rows = 25;
    // A frame came due while the terminal was too far behind; it goes,
    // showing the screen of that later moment, once it has caught up.
    bool FrameHeld = false;
    bool HeldPaletteStep = false;
    // The frame just composed ends on palette entries set, after which
    // xterm repaints only on the next byte it reads.
    bool EndsOnPaletteSet = false;
};

ScreenShown Shown;

// Terminals that know synchronised output (DEC private mode 2026) show
// what is between these two at once.
constexpr std::string_view FrameStart = "\x1b[?2026h";
constexpr std::string_view FrameEnd = "\x1b[?2026l";
// A frame this short goes in one write, which the terminal reads whole, and
// in one packet of a link: it shows whole without the brackets, which would
// be much of it (a fade's step of palette entries, a key's echo).
constexpr int WholeFrameBytes = 256;
// A byte every terminal passes over, for xterm to repaint on.
constexpr char RepaintNudge = '\0';

// Takes the frame's opening bracket, which ends at `drawn`, out again.
void Unframe(int drawn) {
    int opened = drawn - int(FrameStart.size());
    std::memmove(TerminalOutput.Bytes + opened, TerminalOutput.Bytes + drawn,
                 std::size_t(TerminalOutput.Length - drawn));
    TerminalOutput.Length -= int(FrameStart.size());
}

// The cells in the terminal's palette entries where a set of them holds.
ColourMode FrameMode() {
    bool own = PaletteFadesHold(TheTerminal.Palette) && !Shown.OwnPaletteLeft;
    return own ? ColourMode::TerminalPalette : TheTerminal.Colours;
}

FrameSource CurrentFrame(bool paletteStep) {
    FrameSource source;
    source.Screen = TextScreen;
    source.Mode = FrameMode();
    // Every frame that is not a palette step is exact, so each screen
    // settles in its own colours.
    if (paletteStep && ApproximateStepsWanted(TerminalPace)) {
        ResolveApproximateColours(source, DacRegisters);
    } else {
        ResolveColours(source, DacRegisters);
    }
    source.CursorColumn = CursorColumn();
    source.CursorRow = CursorRow();
    source.CursorVisible = CursorShapeVisible(CursorShape());
    source.LastColumnWraps = Shown.Columns == ScreenColumns && !TheTerminal.Characters.AutowrapOff;
    source.PaletteStep = paletteStep;
    source.Glyphs = &TheTerminal.Characters.Glyphs;
    source.WeighColourOrder = FramesCrossALink(TerminalPace);
    return source;
}

// The screen as it is now, framed for synchronised output unless it is
// short, with questions before (to time the link) and after it as the pace
// wants them; nothing at all when nothing that can be seen has changed.
void SendFrame(bool paletteStep) {
    Shown.FrameHeld = false;
    bool framed = !IsLinuxConsole(TheTerminal.Colours); // which knows no mode 2026
    int start = TerminalOutput.Length;
    int leadingEnd = LeadingQuestionWanted(TerminalPace) ? AppendQuestion() : -1;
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
    if (framed && TerminalOutput.Length - drawn <= WholeFrameBytes) {
        Unframe(drawn);
        framed = false;
    }
    if (framed) {
        AppendBytes(TerminalOutput, FrameEnd);
    } else if (Shown.EndsOnPaletteSet) {
        AppendByte(TerminalOutput, RepaintNudge);
    }
    int trailingEnd = TrailingQuestionWanted(TerminalPace, MachineNow()) ? AppendQuestion() : -1;
    WriteBatch(leadingEnd, trailingEnd);
}

} // namespace

bool ScreenFits() {
    return Shown.Columns >= ScreenColumns && Shown.Rows >= ScreenRows;
}

void ComposeFrame(bool paletteStep) {
    Shown.EndsOnPaletteSet = false;
    if (TakeOutputCut()) {
        Shown.Palette.Known = false;
        Shown.OwnPalette.Known = 0;
        if (ScreenFits()) {
            DrawClear(ShownPicture, TerminalOutput);
        }
    }
    if (!ScreenFits()) {
        return;
    }
    FrameSource source = CurrentFrame(paletteStep);
    int paletteSet = -1;
    if (IsLinuxConsole(source.Mode)) {
        AppendConsolePalette(TerminalOutput, Shown.Palette, DacRegisters);
    } else if (source.Mode == ColourMode::TerminalPalette) {
        // Before the cells, so that a cell never shows an entry's old
        // colour; xterm repaints on the output that follows.
        int cursor = source.CursorVisible
                         ? (source.CursorRow - 1) * ScreenColumns + source.CursorColumn - 1
                         : -1;
        int before = TerminalOutput.Length;
        unsigned changed = AppendPaletteChanges(TerminalOutput, Shown.OwnPalette, source.Screen,
                                                cursor, DacRegisters, TheTerminal.Palette);
        paletteSet = TerminalOutput.Length > before ? TerminalOutput.Length : -1;
        ForgetPinnedCells(ShownPicture, changed);
        // Taken into use: the cells that look the same in its entries stay.
        CarryCellsToMode(ShownPicture, source, Shown.OwnPalette);
    } else if (Shown.OwnPaletteLeft) {
        // Given up: its entries go back as the terminal reported them after
        // this frame, and the cells they will show as wanted stay.
        CarryCellsToMode(ShownPicture, source, PaletteGivenBack(TheTerminal.Palette));
    }
    DrawFrame(ShownPicture, source, TerminalOutput);
    Shown.EndsOnPaletteSet = TerminalOutput.Length == paletteSet;
    Shown.FrameHeld = false;
}

void PresentFrame(bool paletteStep) {
    // A held frame leaves blank cells for later only if every frame it
    // stands for would.
    bool step = paletteStep && (!Shown.FrameHeld || Shown.HeldPaletteStep);
    std::int64_t now = MachineNow();
    NoteTimePassed(TerminalPace, now);
    if (!FrameMayGo(TerminalPace, now)) {
        Shown.FrameHeld = true;
        Shown.HeldPaletteStep = step;
        return;
    }
    SendFrame(step);
}

void SendHeldFrame() {
    std::int64_t now = MachineNow();
    NoteTimePassed(TerminalPace, now);
    if (Shown.FrameHeld && FrameMayGo(TerminalPace, now)) {
        SendFrame(Shown.HeldPaletteStep);
    }
}

std::int64_t HeldFrameDeadline() {
    return Shown.FrameHeld ? PaceDeadline(TerminalPace) : Forever;
}

void PresentWhole() {
    if (!ScreenFits()) {
        return;
    }
    ComposeFrame();
    if (Shown.EndsOnPaletteSet) {
        AppendByte(TerminalOutput, RepaintNudge);
    }
    AppendCursorMove(TerminalOutput, ShownPicture.Cursor, CursorColumn(), CursorRow());
    FlushOutput();
}

void Redraw() {
    Shown.FrameHeld = false;
    ReadTerminalSize(Shown.Columns, Shown.Rows);
    if (!ScreenFits()) {
        DrawSizeNotice(ShownPicture, Shown.Columns, TerminalOutput);
        FlushOutput();
        return;
    }
    DrawClear(ShownPicture, TerminalOutput);
    SendFrame(false);
}

void ForgetShownScreen() {
    Shown.Palette.Known = false;
    Shown.OwnPalette.Known = 0;
    Shown.OwnPaletteLeft = false;
}

void LeaveTerminalPalette() {
    Shown.OwnPaletteLeft = true;
    Shown.OwnPalette.Known = 0;
}

// What went before in the old set may have moved the terminal's cursor
// elsewhere than the program thinks (a glyph of several bytes shown as as
// many): the cursor and the pen are not known either.
void RepaintEverything() {
    ShownPicture.CellsKnown = false;
    ShownPicture.PenKnown = false;
    ShownPicture.Cursor = {};
    Shown.FrameHeld = true;
}

void UseDirectColour() {
    TheTerminal.Colours = ColourMode::Direct24;
    if (!Shown.FrameHeld) {
        Shown.FrameHeld = true;
        Shown.HeldPaletteStep = false;
    }
}
