// What the terminal shows, kept as a shadow of its cells, and the frames that
// bring it up to date with the emulated screen: only the cells that changed,
// the pen (SGR) only where it changes and then only what changes in it, and
// between two changed cells the shorter of moving the cursor and drawing the
// unchanged cells between them again.
#pragma once

#include "console/Types.h"
#include "console/terminal/CharacterSet.h"
#include "console/terminal/ColourMapping.h"
#include "console/terminal/CursorMotion.h"
#include "console/terminal/OutputBuffer.h"

#include <cstdint>

// One cell as the terminal shows it, in one word so that a frame compares a
// cell in one test: its code (bits 0-7), blink (bit 8) and its colours as
// sent, the foreground's ShownColour (bits 9-33, ApproximateColour the
// highest) and the background's (bits 34-58). Keyed on the colours, not the
// attribute, so that a palette change repaints exactly the cells whose
// colour changed.
using ShownCell = std::uint64_t;

enum class CursorLook { Unknown, Hidden, Shown };

// Which of G0 (ASCII, SI) and G1 (the DEC special graphics set, SO) the
// terminal draws glyphs from: G0 until a set that uses G1 shifts.
enum class ShiftState { In, Out, Unknown };

struct TerminalPicture {
    bool CellsKnown = false;
    ShownCell Cells[ScreenCells] = {};
    // The blink and colours of the last SGR, laid out as in a cell.
    bool PenKnown = false;
    ShownCell Pen = 0;
    TerminalCursor Cursor;
    CursorLook Look = CursorLook::Unknown;
    ShiftState Shift = ShiftState::In;
    // What the last frame was drawn from: a frame in the same colours need
    // look only at the rows whose cells have changed since.
    bool SourceKnown = false;
    Byte LastScreen[ScreenBytes] = {};
    std::uint32_t LastColours[16] = {};
    ColourMode LastMode = ColourMode::Ansi16;
    bool LastPaletteStep = false;
    // Bit n: cells shown in a colour of their own are taken as drawn in
    // palette entry n, which showed the same when the palette was taken
    // into use.
    unsigned PinnedEntries = 0;
};

// What the terminal is to show.
struct FrameSource {
    const Byte* Screen; // ScreenBytes, ScreenImage layout
    ColourMode Mode;
    std::uint32_t Colours[16]; // ShownColour of each text colour
    int CursorColumn;
    int CursorRow;
    bool CursorVisible;
    // The terminal is 80 columns wide, so a glyph drawn while the cursor
    // waits in the last column lands at the start of the next row.
    bool LastColumnWraps = false;
    // A frame in the middle of a fade. The foreground of a blank cell
    // cannot be seen, so a change of it alone is not sent; the next frame
    // that is not a palette step brings such cells up to date, except in
    // the terminal's own palette, where no frame sends it (but for the
    // cell the cursor is shown in).
    bool PaletteStep = false;
    // How each code is sent; null: as UTF-8.
    const GlyphEncoding* Glyphs = nullptr;
    // The frame goes over a link, where every byte takes its time: drawn
    // also colour by colour, the shorter of the two is sent.
    bool WeighColourOrder = false;
};

// Start line (high byte) at most the end line (bits 0-4 of the low byte);
// a start line past 31 is the VGA's cursor-off bit.
bool CursorShapeVisible(Word shape);

// Fills the colour table of `source` from the DAC.
void ResolveColours(FrameSource& source, const Palette& dac);
// The same in 24-bit colour as each colour's nearest 256-colour entry, for
// the middle of a fade over a link too slow for it; exact in other modes.
void ResolveApproximateColours(FrameSource& source, const Palette& dac);

// Appends what brings the terminal from `picture` to `source`, and records
// it in `picture`. The cursor ends at the emulated cursor when it is shown.
// Nothing is sent when nothing that can be seen has changed.
void DrawFrame(TerminalPicture& picture, const FrameSource& source, OutputBuffer& out);
// Before the first frame after the terminal's own palette is taken into use
// or given up, in `source`'s mode: the cells that, with the palette's entries
// showing `entries` (as set before the frame's cells, or as given back),
// look as `source` wants them (the colours; of a blank not under the
// cursor, the background) are taken as drawn in that mode, and the frame
// leaves them. A cell carried into an entry whose colour it does not follow
// (drawn in a colour of its own) is pinned to it. Without this, a change of
// mode draws every cell again.
void CarryCellsToMode(TerminalPicture& picture, const FrameSource& source,
                      const EntryColours& entries);
// The palette's entries `changed` (bit n: entry n) have been set: the cells
// pinned to them are drawn again by the next frame.
void ForgetPinnedCells(TerminalPicture& picture, unsigned changed);
// Clears the terminal; the next frame paints every cell.
void DrawClear(TerminalPicture& picture, OutputBuffer& out);
// A terminal too small for the screen: one line asking for a larger window,
// cut to `columns`, and no cursor.
void DrawSizeNotice(TerminalPicture& picture, int columns, OutputBuffer& out);
