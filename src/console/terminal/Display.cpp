#include "console/terminal/Display.h"

#include "console/terminal/Cp437.h"
#include "console/terminal/TerminalModes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view SizeNotice = "Please make this window at least 80 columns by 25 rows.";

// The glyphs as UTF-8, and which of them are blank, copied once into this
// module so that the loops below look them up without a call.
struct GlyphTable {
    Utf8Glyph Utf8[256];
    bool Blank[256];
};

const GlyphTable& Glyphs() {
    static const GlyphTable table = [] {
        GlyphTable made{};
        for (int code = 0; code < 256; ++code) {
            made.Utf8[code] = LookUpGlyphUtf8(Byte(code));
            made.Blank[code] = LookUpGlyph(Byte(code)) == U' ';
        }
        return made;
    }();
    return table;
}

// One frame being drawn: where it goes, and the SGR parameter of each text
// colour, worked out once for the frame.
struct FrameWork {
    TerminalPicture& Picture;
    const FrameSource& Source;
    OutputBuffer& Out;
    const GlyphTable* Glyphs;
    ColourParameter Foregrounds[16];
    ColourParameter Backgrounds[8];
};

// A cell of the emulated screen with the colours it is to show.
struct WantedCell {
    ShownCell Shown;
    int Foreground; // text colour
    int Background;
};

WantedCell CellAt(const FrameSource& source, int index) {
    Byte code = source.Screen[index * 2];
    Byte attribute = source.Screen[index * 2 + 1];
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    WantedCell cell;
    cell.Shown.Code = code;
    cell.Shown.Blink = (attribute & 0x80) != 0;
    cell.Shown.Foreground = source.Colours[foreground];
    cell.Shown.Background = source.Colours[background];
    cell.Foreground = foreground;
    cell.Background = background;
    return cell;
}

// What of the pen must change for `cell`; all of it when the pen is not
// known.
struct PenChange {
    bool Reset;
    bool Blink;
    bool Foreground;
    bool Background;
};

PenChange ChangeFor(bool penKnown, const ShownCell& pen, const ShownCell& cell) {
    if (!penKnown) {
        return {true, cell.Blink, true, true};
    }
    return {false, pen.Blink != cell.Blink, pen.Foreground != cell.Foreground,
            pen.Background != cell.Background};
}

PenChange ChangeFor(const TerminalPicture& picture, const ShownCell& cell) {
    return ChangeFor(picture.PenKnown, picture.Pen, cell);
}

// The bytes AppendPen writes.
int PenLength(const FrameWork& work, const PenChange& change, const WantedCell& cell) {
    int parameters = 0;
    int count = 0;
    if (change.Reset) {
        parameters += 1;
        ++count;
    }
    if (change.Blink) {
        parameters += change.Reset || cell.Shown.Blink ? 1 : 2;
        ++count;
    }
    if (change.Foreground) {
        parameters += work.Foregrounds[cell.Foreground].Length;
        ++count;
    }
    if (change.Background) {
        parameters += work.Backgrounds[cell.Background].Length;
        ++count;
    }
    return count == 0 ? 0 : 3 + parameters + count - 1;
}

// Field by field: the cell was itself put together field by field, and a
// wider copy would have to wait for those stores to land.
void SetPen(TerminalPicture& picture, const ShownCell& cell) {
    picture.Pen.Code = cell.Code;
    picture.Pen.Blink = cell.Blink;
    picture.Pen.Foreground = cell.Foreground;
    picture.Pen.Background = cell.Background;
    picture.PenKnown = true;
}

// An SGR of what changes: 5 or 25 for blink and the colours that differ;
// from an unknown pen a reset first, so that no earlier bold lingers. Put
// together on the stack and appended in one go.
void AppendPen(FrameWork& work, const PenChange& change, const WantedCell& cell) {
    if (!change.Reset && !change.Blink && !change.Foreground && !change.Background) {
        return;
    }
    char text[64];
    int length = 0;
    auto add = [&](const char* bytes, int count) {
        if (length > 2) {
            text[length++] = ';';
        }
        std::memcpy(text + length, bytes, std::size_t(count));
        length += count;
    };
    text[length++] = '\x1b';
    text[length++] = '[';
    if (change.Reset) {
        add("0", 1);
    }
    if (change.Blink) {
        bool on = change.Reset || cell.Shown.Blink;
        add(on ? "5" : "25", on ? 1 : 2);
    }
    if (change.Foreground) {
        const ColourParameter& parameter = work.Foregrounds[cell.Foreground];
        add(parameter.Bytes, parameter.Length);
    }
    if (change.Background) {
        const ColourParameter& parameter = work.Backgrounds[cell.Background];
        add(parameter.Bytes, parameter.Length);
    }
    text[length++] = 'm';
    AppendBytes(work.Out, std::string_view(text, std::size_t(length)));
    SetPen(work.Picture, cell.Shown);
}

int GlyphLength(Byte code) {
    return LookUpGlyphUtf8(code).Length;
}

void AppendGlyph(OutputBuffer& out, Byte code) {
    const Utf8Glyph& glyph = LookUpGlyphUtf8(code);
    AppendBytes(out, std::string_view(glyph.Bytes, std::size_t(glyph.Length)));
}

// Draws `cell` where the cursor is, which is cell `index` at `column`, `row`.
void DrawCell(FrameWork& work, int index, int column, int row, const WantedCell& cell) {
    TerminalPicture& picture = work.Picture;
    AppendPen(work, ChangeFor(picture, cell.Shown), cell);
    AppendGlyph(work.Out, cell.Shown.Code);
    picture.Cells[index] = cell.Shown;
    if (column == ScreenColumns) {
        picture.Cursor = {true, column, row, true};
    } else {
        picture.Cursor = {true, column + 1, row, false};
    }
}

void DrawCell(FrameWork& work, int index, const WantedCell& cell) {
    DrawCell(work, index, index % ScreenColumns + 1, index / ScreenColumns + 1, cell);
}

// The cells of one row that need drawing: bit c for column c + 1.
struct RowChanges {
    std::uint64_t Bits[2];
};

bool Changed(const RowChanges& changes, int offset) {
    return (changes.Bits[offset >> 6] >> (offset & 63)) & 1;
}

// The first cell at or after `offset` that needs drawing, or 80.
int NextChange(const RowChanges& changes, int offset) {
    while (offset < ScreenColumns) {
        std::uint64_t bits = changes.Bits[offset >> 6] >> (offset & 63);
        if (bits != 0) {
            return offset + std::countr_zero(bits);
        }
        offset = (offset + 64) & ~63;
    }
    return ScreenColumns;
}

// Compares a whole row with the shadow without a branch per cell, as the
// changed and unchanged cells of a fade follow each other too irregularly
// for a branch to be guessed. A blank's foreground does not count in a
// palette step.
RowChanges ChangesInRow(const FrameWork& work, int row) {
    const TerminalPicture& picture = work.Picture;
    const FrameSource& source = work.Source;
    if (!picture.CellsKnown) {
        return {{~std::uint64_t(0), (std::uint64_t(1) << (ScreenColumns - 64)) - 1}};
    }
    const bool* blank = work.Glyphs->Blank;
    bool lenient = source.PaletteStep;
    const Byte* screen = source.Screen + (row - 1) * ScreenColumns * 2;
    const ShownCell* shown = picture.Cells + (row - 1) * ScreenColumns;
    auto differs = [&](int offset) {
        Byte code = screen[offset * 2];
        Byte attribute = screen[offset * 2 + 1];
        const ShownCell& cell = shown[offset];
        bool same = (cell.Code == code) & (cell.Blink == (attribute >= 0x80)) &
                    (cell.Background == source.Colours[(attribute >> 4) & 0x07]) &
                    ((cell.Foreground == source.Colours[attribute & 0x0F]) |
                     (lenient & blank[code]));
        return std::uint64_t(!same);
    };
    std::uint64_t low = 0;
    for (int offset = 0; offset < 64; ++offset) {
        low |= differs(offset) << offset;
    }
    std::uint64_t high = 0;
    for (int offset = 64; offset < ScreenColumns; ++offset) {
        high |= differs(offset) << (offset - 64);
    }
    return {{low, high}};
}

// Draws, where the cursor is, cell `index` and the cells after it in its
// row that need drawing and show in the same colours as it: the bulk of
// every frame, in one tight loop. The pen is already set. Returns how many.
int DrawRun(FrameWork& work, const RowChanges& changes, int index, int column, int row,
            const ShownCell& pen) {
    TerminalPicture& picture = work.Picture;
    const FrameSource& source = work.Source;
    OutputBuffer& out = work.Out;
    int last = index + ScreenColumns - column;
    if (out.Length + 4 * (last - index + 1) > OutputCapacity) {
        DrawCell(work, index, column, row, CellAt(source, index));
        return 1;
    }
    const Utf8Glyph* glyphs = work.Glyphs->Utf8;
    bool blink = pen.Blink;
    std::uint32_t foreground = pen.Foreground;
    std::uint32_t background = pen.Background;
    char* bytes = out.Bytes + out.Length;
    int at = index;
    int offset = column - 1;
    for (;;) {
        Byte code = source.Screen[at * 2];
        ShownCell& shown = picture.Cells[at];
        shown.Code = code;
        shown.Blink = blink;
        shown.Foreground = foreground;
        shown.Background = background;
        std::memcpy(bytes, glyphs[code].Bytes, 4);
        bytes += glyphs[code].Length;
        if (at == last || !Changed(changes, offset + 1)) {
            break;
        }
        Byte attribute = source.Screen[at * 2 + 3];
        bool samePen = blink == (attribute >= 0x80) &&
                       foreground == source.Colours[attribute & 0x0F] &&
                       background == source.Colours[(attribute >> 4) & 0x07];
        if (!samePen) {
            break;
        }
        ++at;
        ++offset;
    }
    out.Length = int(bytes - out.Bytes);
    int end = column + at - index;
    if (end == ScreenColumns) {
        picture.Cursor = {true, end, row, true};
    } else {
        picture.Cursor = {true, end + 1, row, false};
    }
    return at - index + 1;
}

// The cell the next glyph lands in, or -1 when that is not known.
int Landing(const FrameWork& work) {
    const TerminalCursor& cursor = work.Picture.Cursor;
    if (!cursor.Known) {
        return -1;
    }
    if (!cursor.WaitingToWrap) {
        return (cursor.Row - 1) * ScreenColumns + cursor.Column - 1;
    }
    bool wraps = work.Source.LastColumnWraps && cursor.Row < ScreenRows;
    return wraps ? cursor.Row * ScreenColumns : -1;
}

// Whether drawing the unchanged cells from `from` up to `to` again, and
// then the pen for `to`, takes fewer bytes than `budget`. Each cell costs at
// least its glyph's byte, so only a short run is ever worth walking.
bool RewriteIsShorter(const FrameWork& work, int from, int to, int budget) {
    if (to - from >= budget) {
        return false;
    }
    bool penKnown = work.Picture.PenKnown;
    ShownCell pen = work.Picture.Pen;
    int length = 0;
    for (int index = from; index < to && length < budget; ++index) {
        // Past the last column only by the terminal's own wrap.
        bool lastColumn = index % ScreenColumns == ScreenColumns - 1;
        if (lastColumn && !work.Source.LastColumnWraps) {
            return false;
        }
        WantedCell cell = CellAt(work.Source, index);
        length += PenLength(work, ChangeFor(penKnown, pen, cell.Shown), cell) +
                  GlyphLength(cell.Shown.Code);
        pen = cell.Shown;
        penKnown = true;
    }
    WantedCell target = CellAt(work.Source, to);
    length += PenLength(work, ChangeFor(penKnown, pen, target.Shown), target);
    return length < budget;
}

// Brings the cursor to cell `index` at `column`, `row`, by moving it or by
// drawing the unchanged cells before it again, whichever is shorter.
void Reach(FrameWork& work, int index, int column, int row, const WantedCell& cell) {
    TerminalPicture& picture = work.Picture;
    const TerminalCursor& cursor = picture.Cursor;
    // Most often the cursor stands right after the cell drawn last.
    if (cursor.Known && !cursor.WaitingToWrap && cursor.Column == column && cursor.Row == row) {
        return;
    }
    int landing = Landing(work);
    if (landing == index) {
        return;
    }
    if (landing >= 0 && landing < index && picture.CellsKnown) {
        int budget = CursorMoveLength(cursor, column, row) +
                     PenLength(work, ChangeFor(picture, cell.Shown), cell);
        if (RewriteIsShorter(work, landing, index, budget)) {
            for (int gap = landing; gap < index; ++gap) {
                DrawCell(work, gap, CellAt(work.Source, gap));
            }
            return;
        }
    }
    AppendCursorMove(work.Out, picture.Cursor, column, row);
}

void ShowCursor(TerminalPicture& picture, const FrameSource& source, OutputBuffer& out) {
    if (!source.CursorVisible) {
        if (picture.Look != CursorLook::Hidden) {
            AppendCursorHidden(out);
            picture.Look = CursorLook::Hidden;
        }
        return;
    }
    AppendCursorMove(out, picture.Cursor, source.CursorColumn, source.CursorRow);
    if (picture.Look != CursorLook::Shown) {
        AppendCursorShown(out, source.Mode);
        picture.Look = CursorLook::Shown;
    }
}

void MakeColourParameters(FrameWork& work) {
    for (int colour = 0; colour < 16; ++colour) {
        work.Foregrounds[colour] =
            MakeColourParameter(work.Source.Mode, work.Source.Colours[colour], false);
    }
    for (int colour = 0; colour < 8; ++colour) {
        work.Backgrounds[colour] =
            MakeColourParameter(work.Source.Mode, work.Source.Colours[colour], true);
    }
}

} // namespace

bool CursorShapeVisible(Word shape) {
    int start = shape >> 8;
    int end = shape & 0x1F;
    return start <= 31 && start <= end;
}

void ResolveColours(FrameSource& source, const Palette& dac) {
    for (int colour = 0; colour < 16; ++colour) {
        source.Colours[colour] = ShownColour(source.Mode, dac, colour);
    }
}

void DrawFrame(TerminalPicture& picture, const FrameSource& source, OutputBuffer& out) {
    // A cursor going away goes before the painting; one to be shown is
    // placed and shown after it.
    if (!source.CursorVisible) {
        ShowCursor(picture, source, out);
    }
    FrameWork work{picture, source, out, &Glyphs(), {}, {}};
    MakeColourParameters(work);
    for (int row = 1; row <= ScreenRows; ++row) {
        RowChanges changes = ChangesInRow(work, row);
        int base = (row - 1) * ScreenColumns;
        for (int offset = NextChange(changes, 0); offset < ScreenColumns;) {
            int index = base + offset;
            WantedCell cell = CellAt(source, index);
            Reach(work, index, offset + 1, row, cell);
            AppendPen(work, ChangeFor(picture, cell.Shown), cell);
            int drawn = DrawRun(work, changes, index, offset + 1, row, cell.Shown);
            offset = NextChange(changes, offset + drawn);
        }
    }
    picture.CellsKnown = true;
    if (source.CursorVisible) {
        ShowCursor(picture, source, out);
    }
}

void DrawClear(TerminalPicture& picture, OutputBuffer& out) {
    AppendClearTerminal(out);
    picture.CellsKnown = false;
    picture.PenKnown = false;
    picture.Cursor = {true, 1, 1, false};
}

void DrawSizeNotice(TerminalPicture& picture, int columns, OutputBuffer& out) {
    DrawClear(picture, out);
    AppendCursorHidden(out);
    picture.Look = CursorLook::Hidden;
    std::string_view notice = SizeNotice.substr(0, std::size_t(columns > 0 ? columns : 0));
    AppendBytes(out, notice);
    picture.Cursor = {};
}
