#include "console/terminal/TerminalFrame.h"

#include "console/terminal/Cp437.h"
#include "console/terminal/TerminalModes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view SizeNotice = "Please make this window at least 80 columns by 25 rows.";

// --- Cells in one word ---------------------------------------------------------

constexpr std::uint64_t CodeBits = 0xFF;
constexpr std::uint64_t BlinkBit = std::uint64_t(1) << 8;
constexpr int ForegroundShift = 9;
constexpr int BackgroundShift = 34;
constexpr std::uint64_t ColourBits = 0x1FFFFFF; // ApproximateColour and below
constexpr std::uint64_t ForegroundBits = ColourBits << ForegroundShift;
constexpr std::uint64_t BackgroundBits = ColourBits << BackgroundShift;
constexpr std::uint64_t PenBits = BlinkBit | ForegroundBits | BackgroundBits;

// --- One frame -------------------------------------------------------------------

// A frame being drawn: where it goes, and what each attribute and text
// colour comes to in this frame, worked out once.
struct FrameWork {
    TerminalPicture& Picture;
    const FrameSource& Source;
    OutputBuffer& Out;
    const GlyphEncoding& Glyphs;
    // Blink and colours of each attribute, laid out as in a cell.
    ShownCell Looks[256];
    ColourParameter Foregrounds[16];
    ColourParameter Backgrounds[8];
    // The three above are worked out, which is left until a row needs
    // drawing: a frame in which nothing changed needs none of them.
    bool Prepared = false;
};

// Blink and colours of an attribute in `source`, laid out as in a cell.
ShownCell LookOf(const FrameSource& source, int attribute) {
    std::uint64_t foreground = source.Colours[attribute & 0x0F] & ColourBits;
    std::uint64_t background = source.Colours[(attribute >> 4) & 0x07] & ColourBits;
    return (attribute & 0x80 ? BlinkBit : 0) | (foreground << ForegroundShift) |
           (background << BackgroundShift);
}

void PrepareFrame(FrameWork& work) {
    if (work.Prepared) {
        return;
    }
    work.Prepared = true;
    const FrameSource& source = work.Source;
    for (int attribute = 0; attribute < 256; ++attribute) {
        work.Looks[attribute] = LookOf(source, attribute);
    }
    for (int colour = 0; colour < 16; ++colour) {
        work.Foregrounds[colour] = MakeColourParameter(source.Mode, source.Colours[colour], false);
    }
    for (int colour = 0; colour < 8; ++colour) {
        work.Backgrounds[colour] = MakeColourParameter(source.Mode, source.Colours[colour], true);
    }
}

Byte CodeAt(const FrameWork& work, int index) {
    return work.Source.Screen[index * 2];
}

Byte AttributeAt(const FrameWork& work, int index) {
    return work.Source.Screen[index * 2 + 1];
}

ShownCell WantedAt(const FrameWork& work, int index) {
    return work.Looks[AttributeAt(work, index)] | CodeAt(work, index);
}

// --- The pen -----------------------------------------------------------------------

// What of the pen must change for a cell; all of it when the pen is not
// known.
struct PenChange {
    bool Reset;
    bool Blink;
    bool Foreground;
    bool Background;
};

PenChange ChangeFor(bool penKnown, ShownCell pen, ShownCell cell) {
    if (!penKnown) {
        return {true, (cell & BlinkBit) != 0, true, true};
    }
    std::uint64_t differs = pen ^ cell;
    return {false, (differs & BlinkBit) != 0, (differs & ForegroundBits) != 0,
            (differs & BackgroundBits) != 0};
}

PenChange ChangeFor(const TerminalPicture& picture, ShownCell cell) {
    return ChangeFor(picture.PenKnown, picture.Pen, cell);
}

// The bytes AppendPen writes for a cell of `attribute`.
int PenLength(const FrameWork& work, const PenChange& change, Byte attribute) {
    int parameters = 0;
    int count = 0;
    if (change.Reset) {
        parameters += 1;
        ++count;
    }
    if (change.Blink) {
        parameters += change.Reset || (attribute & 0x80) ? 1 : 2;
        ++count;
    }
    if (change.Foreground) {
        parameters += work.Foregrounds[attribute & 0x0F].Length;
        ++count;
    }
    if (change.Background) {
        parameters += work.Backgrounds[(attribute >> 4) & 0x07].Length;
        ++count;
    }
    return count == 0 ? 0 : 3 + parameters + count - 1;
}

// An SGR of what changes, for a cell of `attribute` that shows as `cell`: 5
// or 25 for blink and the colours that differ; from an unknown pen a reset
// first, so that no earlier bold lingers. Written straight into the output,
// each colour with a copy of fixed size, which needs no call.
void AppendPen(FrameWork& work, const PenChange& change, Byte attribute, ShownCell cell) {
    if (!change.Reset && !change.Blink && !change.Foreground && !change.Background) {
        return;
    }
    constexpr int Longest = 2 + 1 + 3 + 2 * (1 + int(sizeof(ColourParameter::Bytes))) + 1;
    OutputBuffer& out = work.Out;
    char spare[Longest];
    bool room = out.Length + Longest <= OutputCapacity;
    char* text = room ? out.Bytes + out.Length : spare;
    int length = 2;
    text[0] = '\x1b';
    text[1] = '[';
    auto separate = [&]() {
        if (length > 2) {
            text[length++] = ';';
        }
    };
    if (change.Reset) {
        text[length++] = '0';
    }
    if (change.Blink) {
        separate();
        if (!change.Reset && !(attribute & 0x80)) {
            text[length++] = '2';
        }
        text[length++] = '5';
    }
    auto addColour = [&](const ColourParameter& parameter) {
        separate();
        std::memcpy(text + length, parameter.Bytes, sizeof parameter.Bytes);
        length += parameter.Length;
    };
    if (change.Foreground) {
        addColour(work.Foregrounds[attribute & 0x0F]);
    }
    if (change.Background) {
        addColour(work.Backgrounds[(attribute >> 4) & 0x07]);
    }
    text[length++] = 'm';
    if (room) {
        out.Length += length;
    } else {
        AppendBytes(out, std::string_view(text, std::size_t(length)));
    }
    work.Picture.Pen = cell & PenBits;
    work.Picture.PenKnown = true;
}

// --- Cells ---------------------------------------------------------------------------

void SetCursorAfter(TerminalPicture& picture, int column, int row) {
    if (column == ScreenColumns) {
        picture.Cursor = {true, column, row, true};
    } else {
        picture.Cursor = {true, column + 1, row, false};
    }
}

// SO or SI before a glyph of the other set.
void Shift(TerminalPicture& picture, bool shifted, OutputBuffer& out) {
    ShiftState wanted = shifted ? ShiftState::Out : ShiftState::In;
    if (picture.Shift != wanted) {
        AppendByte(out, shifted ? '\x0e' : '\x0f');
        picture.Shift = wanted;
    }
}

// Draws cell `index`, at `column`, `row`, where the cursor is.
void DrawCell(FrameWork& work, int index, int column, int row) {
    Byte attribute = AttributeAt(work, index);
    ShownCell cell = WantedAt(work, index);
    AppendPen(work, ChangeFor(work.Picture, cell), attribute, cell);
    Byte code = Byte(cell & CodeBits);
    if (work.Glyphs.UsesShift) {
        Shift(work.Picture, work.Glyphs.Shifted[code], work.Out);
    }
    const Utf8Glyph& glyph = work.Glyphs.Bytes[code];
    AppendBytes(work.Out, std::string_view(glyph.Bytes, std::size_t(glyph.Length)));
    work.Picture.Cells[index] = cell;
    SetCursorAfter(work.Picture, column, row);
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
// for a branch to be guessed. A blank's foreground, and which blank it is,
// cannot be seen: a change of them alone does not count in a palette step,
// nor ever in the terminal's own palette, whose entries' changes leave the
// cells' words as they are, so that such a change is only that of one
// picture to the next (the cell the cursor is shown in excepted, as some
// terminals draw the cursor in its foreground).
bool Lenient(const FrameSource& source) {
    return source.PaletteStep || source.Mode == ColourMode::TerminalPalette;
}

// The row whose cells are compared even where it is as in the last frame,
// for the cursor's cell, which it may have moved to; or 0.
int CursorRowToCompare(const FrameSource& source) {
    return Lenient(source) && source.CursorVisible ? source.CursorRow : 0;
}

RowChanges ChangesInRow(const FrameWork& work, int row) {
    if (!work.Picture.CellsKnown) {
        return {{~std::uint64_t(0), (std::uint64_t(1) << (ScreenColumns - 64)) - 1}};
    }
    int base = (row - 1) * ScreenColumns;
    const Byte* screen = work.Source.Screen + base * 2;
    const ShownCell* shown = work.Picture.Cells + base;
    bool lenient = Lenient(work.Source);
    const bool* blank = work.Glyphs.Blank;
    constexpr std::uint64_t Unseen = ForegroundBits | CodeBits;
    auto differs = [&](int offset) {
        Byte code = screen[offset * 2];
        std::uint64_t difference = shown[offset] ^ (work.Looks[screen[offset * 2 + 1]] | code);
        bool same = (difference == 0) | (lenient & blank[code] & blank[shown[offset] & CodeBits] &
                                         ((difference & ~Unseen) == 0));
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
    RowChanges changes = {{low, high}};
    int cursor = work.Source.CursorColumn - 1;
    if (row == CursorRowToCompare(work.Source) && cursor >= 0 && cursor < ScreenColumns &&
        shown[cursor] != WantedAt(work, base + cursor)) {
        changes.Bits[cursor >> 6] |= std::uint64_t(1) << (cursor & 63);
    }
    return changes;
}

// Draws, where the cursor is, cell `index` and the cells after it in its
// row that need drawing and show in the same colours as it: the bulk of
// every frame, in one tight loop. The pen is already set. Returns how many.
// A set that shifts to the DEC graphics set and back goes cell by cell.
int DrawRun(FrameWork& work, const RowChanges& changes, int index, int column, int row) {
    TerminalPicture& picture = work.Picture;
    OutputBuffer& out = work.Out;
    int last = index + ScreenColumns - column;
    if (work.Glyphs.UsesShift || out.Length + 4 * (last - index + 1) > OutputCapacity) {
        DrawCell(work, index, column, row);
        return 1;
    }
    const Utf8Glyph* glyphs = work.Glyphs.Bytes;
    const Byte* screen = work.Source.Screen;
    ShownCell pen = work.Looks[screen[index * 2 + 1]];
    char* bytes = out.Bytes + out.Length;
    int at = index;
    for (int offset = column - 1;; ++offset) {
        Byte code = screen[at * 2];
        picture.Cells[at] = pen | code;
        std::memcpy(bytes, glyphs[code].Bytes, 4);
        bytes += glyphs[code].Length;
        if (at == last || !Changed(changes, offset + 1) || work.Looks[screen[at * 2 + 3]] != pen) {
            break;
        }
        ++at;
    }
    out.Length = int(bytes - out.Bytes);
    SetCursorAfter(picture, column + at - index, row);
    return at - index + 1;
}

// --- Getting there ----------------------------------------------------------------------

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
// least its glyph's byte, so only a short run is ever walked.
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
        ShownCell cell = WantedAt(work, index);
        length += PenLength(work, ChangeFor(penKnown, pen, cell), AttributeAt(work, index)) +
                  work.Glyphs.Bytes[cell & CodeBits].Length;
        pen = cell;
        penKnown = true;
    }
    length += PenLength(work, ChangeFor(penKnown, pen, WantedAt(work, to)), AttributeAt(work, to));
    return length < budget;
}

// Brings the cursor to cell `index` at `column`, `row`, by moving it or by
// drawing the unchanged cells before it again, whichever is shorter.
void Reach(FrameWork& work, int index, int column, int row) {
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
        int pen =
            PenLength(work, ChangeFor(picture, WantedAt(work, index)), AttributeAt(work, index));
        // No move takes more than eight bytes ("ESC[25;80H") and every cell
        // drawn again at least one: past that, moving is not weighed.
        constexpr int LongestMove = 8;
        int budget =
            index - landing < LongestMove + pen ? CursorMoveLength(cursor, column, row) + pen : 0;
        if (RewriteIsShorter(work, landing, index, budget)) {
            for (int gap = landing; gap < index; ++gap) {
                DrawCell(work, gap, gap % ScreenColumns + 1, gap / ScreenColumns + 1);
            }
            return;
        }
    }
    AppendCursorMove(work.Out, picture.Cursor, column, row);
}

// --- Rows left as they were --------------------------------------------------------

// Whether a row whose cells are as in the last frame can be passed over: the
// terminal was brought to that frame in full, in the same colours, and no
// more leniently than this frame asks.
bool SameColoursAsLastFrame(const TerminalPicture& picture, const FrameSource& source) {
    return picture.CellsKnown && picture.SourceKnown && picture.LastMode == source.Mode &&
           (!picture.LastPaletteStep || source.PaletteStep) &&
           std::memcmp(picture.LastColours, source.Colours, sizeof picture.LastColours) == 0;
}

bool SameRowAsLastFrame(const TerminalPicture& picture, const FrameSource& source, int row) {
    std::size_t start = std::size_t((row - 1) * ScreenColumns * 2);
    return std::memcmp(picture.LastScreen + start, source.Screen + start, ScreenColumns * 2) == 0;
}

void RememberSource(TerminalPicture& picture, const FrameSource& source) {
    std::memcpy(picture.LastScreen, source.Screen, ScreenBytes);
    std::memcpy(picture.LastColours, source.Colours, sizeof picture.LastColours);
    picture.LastMode = source.Mode;
    picture.LastPaletteStep = source.PaletteStep;
    picture.SourceKnown = true;
}

// --- Cells carried across a change of colour mode ----------------------------

// The SGR of a colour in these modes selects a palette entry.
bool SelectsEntry(ColourMode mode) {
    return mode == ColourMode::Ansi16 || mode == ColourMode::TerminalPalette;
}

// What a colour of `mode` shows, where that is known: the colour itself, or
// its entry's as `entries` has it.
bool LookOfColour(std::uint32_t colour, ColourMode mode, const EntryColours& entries, Rgb& look) {
    if ((colour & ApproximateColour) || mode == ColourMode::Xterm256) {
        look = Entry256Rgb(int(colour & 0xFF));
        return true;
    }
    if (mode == ColourMode::Direct24) {
        look = {Byte(colour >> 16), Byte(colour >> 8), Byte(colour)};
        return true;
    }
    int entry = int(colour & 15);
    look = entries.Entries[entry];
    return SelectsEntry(mode) && ((entries.Known >> entry) & 1);
}

// Whether the colour `shown` of `from` looks as `wanted` of `to` does: the
// same entry, or, from or to a colour that selects none, the same colour.
bool LooksTheSame(std::uint32_t shown, ColourMode from, std::uint32_t wanted, ColourMode to,
                  const EntryColours& entries) {
    if (SelectsEntry(from) && SelectsEntry(to)) {
        return (shown & 15) == (wanted & 15);
    }
    Rgb before;
    Rgb after;
    return LookOfColour(shown, from, entries, before) && LookOfColour(wanted, to, entries, after) &&
           before == after;
}

std::uint32_t ForegroundOf(ShownCell cell) {
    return std::uint32_t((cell & ForegroundBits) >> ForegroundShift);
}

std::uint32_t BackgroundOf(ShownCell cell) {
    return std::uint32_t((cell & BackgroundBits) >> BackgroundShift);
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

void ResolveApproximateColours(FrameSource& source, const Palette& dac) {
    if (source.Mode != ColourMode::Direct24) {
        ResolveColours(source, dac);
        return;
    }
    for (int colour = 0; colour < 16; ++colour) {
        source.Colours[colour] = ApproximateShownColour(dac, colour);
    }
}

namespace {

// --- The order of the cells ---------------------------------------------------------

// Whether `row` must be looked at: not if it is as in the last frame, which
// was drawn in the same colours.
bool RowToLookAt(const FrameWork& work, bool rowsComparable, int row) {
    return !rowsComparable || row == CursorRowToCompare(work.Source) ||
           !SameRowAsLastFrame(work.Picture, work.Source, row);
}

// Moves to the changed cell `index` and draws it and the changed cells
// after it in its row that show as it does; returns how many.
int DrawFrom(FrameWork& work, const RowChanges& changes, int index, int offset, int row) {
    Reach(work, index, offset + 1, row);
    ShownCell cell = WantedAt(work, index);
    AppendPen(work, ChangeFor(work.Picture, cell), AttributeAt(work, index), cell);
    return DrawRun(work, changes, index, offset + 1, row);
}

// Row after row, each row's changes taken as the rows before it have left
// them (a cell drawn again in passing at a row's end need not be drawn).
void DrawByRows(FrameWork& work, bool rowsComparable) {
    for (int row = 1; row <= ScreenRows; ++row) {
        if (!RowToLookAt(work, rowsComparable, row)) {
            continue;
        }
        PrepareFrame(work);
        RowChanges changes = ChangesInRow(work, row);
        int base = (row - 1) * ScreenColumns;
        for (int offset = NextChange(changes, 0); offset < ScreenColumns;) {
            int drawn = DrawFrom(work, changes, base + offset, offset, row);
            offset = NextChange(changes, offset + drawn);
        }
    }
}

// A picture of few colours in short runs (the title's shaded glyphs) takes
// an SGR at nearly every run drawn row by row, of 10 to 20 bytes; drawn a
// colour at a time, each run takes a move instead, of 1 to 8. Past this
// many colours in one frame the moves outweigh the SGRs saved.
constexpr int ColourOrderLooks = 32;

struct FrameLooks {
    ShownCell Looks[ColourOrderLooks];
    int Count = 0;
};

// The looks of the changed cells, in the order they first come; false when
// there are more than ColourOrderLooks.
bool CollectLooks(const FrameWork& work, const RowChanges* changes, FrameLooks& looks) {
    for (int row = 1; row <= ScreenRows; ++row) {
        int base = (row - 1) * ScreenColumns;
        for (int offset = NextChange(changes[row - 1], 0); offset < ScreenColumns;
             offset = NextChange(changes[row - 1], offset + 1)) {
            ShownCell look = work.Looks[AttributeAt(work, base + offset)];
            if (std::find(looks.Looks, looks.Looks + looks.Count, look) !=
                looks.Looks + looks.Count) {
                continue;
            }
            if (looks.Count == ColourOrderLooks) {
                return false;
            }
            looks.Looks[looks.Count++] = look;
        }
    }
    return true;
}

// The changed cells of one look after another, each look's in the order of
// the screen; stops, returning false, once the output passes `limit`. A
// cell already drawn in passing (by a move that drew the cells between
// again) is passed over.
bool DrawByColours(FrameWork& work, bool rowsComparable, int limit) {
    RowChanges changes[ScreenRows] = {};
    for (int row = 1; row <= ScreenRows; ++row) {
        if (RowToLookAt(work, rowsComparable, row)) {
            changes[row - 1] = ChangesInRow(work, row);
        }
    }
    FrameLooks looks;
    if (!CollectLooks(work, changes, looks)) {
        return false;
    }
    for (int look = 0; look < looks.Count; ++look) {
        for (int row = 1; row <= ScreenRows; ++row) {
            const RowChanges& rowChanges = changes[row - 1];
            int base = (row - 1) * ScreenColumns;
            for (int offset = NextChange(rowChanges, 0); offset < ScreenColumns;) {
                int index = base + offset;
                bool due = work.Looks[AttributeAt(work, index)] == looks.Looks[look] &&
                           work.Picture.Cells[index] != WantedAt(work, index);
                int drawn = due ? DrawFrom(work, rowChanges, index, offset, row) : 1;
                if (work.Out.Length > limit) {
                    return false;
                }
                offset = NextChange(rowChanges, offset + drawn);
            }
        }
    }
    return true;
}

// A frame smaller than this goes in one packet or two whichever the order.
constexpr int WeighedFrameBytes = 1024;
// Room left in the output for a second drawing of the frame: as much as the
// first took, and a row's worth more, as a drawing that comes to more than
// the first is given up a row's run after.
constexpr int SecondDrawingSlack = 8192;

// The two pictures of the terminal a weighed frame needs besides its own:
// before the cells were drawn and after they were drawn row by row.
TerminalPicture PictureBeforeCells;
TerminalPicture PictureByRows;

// Draws the cells row by row and, where the frame is weighed, once more
// colour by colour after it in the output; the shorter drawing stays.
void DrawCells(FrameWork& work, bool rowsComparable) {
    OutputBuffer& out = work.Out;
    int start = out.Length;
    bool weigh = work.Source.WeighColourOrder;
    if (weigh) {
        PictureBeforeCells = work.Picture;
    }
    DrawByRows(work, rowsComparable);
    int byRows = out.Length - start;
    if (!weigh || byRows < WeighedFrameBytes ||
        out.Length + byRows + SecondDrawingSlack > OutputCapacity) {
        return;
    }
    PictureByRows = work.Picture;
    work.Picture = PictureBeforeCells;
    int second = out.Length;
    bool shorter =
        DrawByColours(work, rowsComparable, second + byRows) && out.Length - second < byRows;
    if (shorter) {
        std::memmove(out.Bytes + start, out.Bytes + second, std::size_t(out.Length - second));
        out.Length = start + (out.Length - second);
    } else {
        out.Length = second;
        work.Picture = PictureByRows;
    }
}

} // namespace

void DrawFrame(TerminalPicture& picture, const FrameSource& source, OutputBuffer& out) {
    // A cursor going away goes before the painting; one to be shown is
    // placed and shown after it.
    if (!source.CursorVisible) {
        ShowCursor(picture, source, out);
    }
    // What was drawn in other colours tells nothing of these: an entry's
    // number and a 24-bit colour can be the same word.
    if (picture.SourceKnown && picture.LastMode != source.Mode) {
        picture.CellsKnown = false;
        picture.PenKnown = false;
    }
    FrameWork work{picture, source, out, source.Glyphs ? *source.Glyphs : Utf8Glyphs(),
                   {},      {},     {},  false};
    DrawCells(work, SameColoursAsLastFrame(picture, source));
    picture.CellsKnown = true;
    RememberSource(picture, source);
    if (source.CursorVisible) {
        ShowCursor(picture, source, out);
    }
}

void CarryCellsToMode(TerminalPicture& picture, const FrameSource& source,
                      const EntryColours& entries) {
    ColourMode from = picture.LastMode;
    ColourMode to = source.Mode;
    if (!picture.CellsKnown || !picture.SourceKnown || from == to ||
        (from != ColourMode::TerminalPalette && to != ColourMode::TerminalPalette) ||
        IsLinuxConsole(from) || IsLinuxConsole(to)) {
        return;
    }
    bool pins = !SelectsEntry(from);
    const GlyphEncoding& glyphs = source.Glyphs ? *source.Glyphs : Utf8Glyphs();
    int cursor = source.CursorVisible
                     ? (source.CursorRow - 1) * ScreenColumns + source.CursorColumn - 1
                     : -1;
    for (int index = 0; index < ScreenCells; ++index) {
        ShownCell shown = picture.Cells[index];
        ShownCell wanted = LookOf(source, source.Screen[index * 2 + 1]) | source.Screen[index * 2];
        bool blanks =
            glyphs.Blank[shown & CodeBits] && glyphs.Blank[wanted & CodeBits] && index != cursor;
        bool same =
            ((shown ^ wanted) & BlinkBit) == 0 &&
            (blanks || (shown & CodeBits) == (wanted & CodeBits)) &&
            LooksTheSame(BackgroundOf(shown), from, BackgroundOf(wanted), to, entries) &&
            (blanks || LooksTheSame(ForegroundOf(shown), from, ForegroundOf(wanted), to, entries));
        // A cell not carried gets colours no mode has, so that it is drawn.
        picture.Cells[index] = same ? wanted : shown | BackgroundBits;
        if (same && pins) {
            picture.PinnedEntries |= 1u << (BackgroundOf(wanted) & 15);
            picture.PinnedEntries |= blanks ? 0 : 1u << (ForegroundOf(wanted) & 15);
        }
    }
    picture.PenKnown = false;
    picture.LastMode = to;
    // Every row compared cell by cell.
    picture.SourceKnown = false;
}

void ForgetPinnedCells(TerminalPicture& picture, unsigned changed) {
    unsigned forget = picture.PinnedEntries & changed;
    if (forget == 0) {
        return;
    }
    for (ShownCell& cell : picture.Cells) {
        bool pinned = ((forget >> (BackgroundOf(cell) & 15)) & 1) ||
                      ((forget >> (ForegroundOf(cell) & 15)) & 1);
        cell = pinned ? cell | BackgroundBits : cell;
    }
    picture.PinnedEntries &= ~forget;
    picture.SourceKnown = false;
}

void DrawClear(TerminalPicture& picture, OutputBuffer& out) {
    AppendClearTerminal(out);
    picture.CellsKnown = false;
    picture.PinnedEntries = 0;
    picture.PenKnown = false;
    picture.Cursor = {true, 1, 1, false};
    // After output given up part way, an SO may or may not have gone.
    if (picture.Shift != ShiftState::In) {
        picture.Shift = ShiftState::Unknown;
    }
}

void DrawSizeNotice(TerminalPicture& picture, int columns, OutputBuffer& out) {
    DrawClear(picture, out);
    AppendCursorHidden(out);
    picture.Look = CursorLook::Hidden;
    Shift(picture, false, out);
    std::string_view notice = SizeNotice.substr(0, std::size_t(columns > 0 ? columns : 0));
    AppendBytes(out, notice);
    picture.Cursor = {};
}
