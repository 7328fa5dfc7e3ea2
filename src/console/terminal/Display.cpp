#include "console/terminal/Display.h"

#include "console/terminal/Cp437.h"
#include "console/terminal/TerminalModes.h"

#include <string_view>

namespace {

constexpr std::string_view SizeNotice = "Please make this window at least 80 columns by 25 rows.";

ShownCell WantedCell(const FrameSource& source, int index) {
    Byte code = source.Screen[index * 2];
    Byte attribute = source.Screen[index * 2 + 1];
    ShownCell cell;
    cell.Code = code;
    cell.Blink = (attribute & 0x80) != 0;
    cell.Foreground = source.Colours[attribute & 0x0F];
    cell.Background = source.Colours[(attribute >> 4) & 0x07];
    return cell;
}

bool SamePen(const ShownCell& a, const ShownCell& b) {
    return a.Blink == b.Blink && a.Foreground == b.Foreground && a.Background == b.Background;
}

void AppendPen(OutputBuffer& out, ColourMode mode, const ShownCell& cell) {
    // From a reset, so no earlier bold or blink lingers.
    AppendBytes(out, "\x1b[0;");
    if (cell.Blink) {
        AppendBytes(out, "5;");
    }
    AppendColourParameter(out, mode, cell.Foreground, false);
    AppendByte(out, ';');
    AppendColourParameter(out, mode, cell.Background, true);
    AppendByte(out, 'm');
}

void DrawCell(TerminalPicture& picture, const FrameSource& source, int index, const ShownCell& cell,
              OutputBuffer& out) {
    int column = index % ScreenColumns + 1;
    int row = index / ScreenColumns + 1;
    AppendCursorMove(out, picture.Cursor, column, row);
    if (!picture.PenKnown || !SamePen(picture.Pen, cell)) {
        AppendPen(out, source.Mode, cell);
        picture.Pen = cell;
        picture.PenKnown = true;
    }
    const Utf8Glyph& glyph = LookUpGlyphUtf8(cell.Code);
    AppendBytes(out, std::string_view(glyph.Bytes, std::size_t(glyph.Length)));
    picture.Cells[index] = cell;
    if (column == ScreenColumns) {
        picture.Cursor.Known = false; // waiting to wrap
    } else {
        ++picture.Cursor.Column;
    }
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

void DrawFrame(TerminalPicture& picture, const FrameSource& source, OutputBuffer& out) {
    // A cursor going away goes before the painting; one to be shown is
    // placed and shown after it.
    if (!source.CursorVisible) {
        ShowCursor(picture, source, out);
    }
    for (int index = 0; index < ScreenCells; ++index) {
        ShownCell cell = WantedCell(source, index);
        if (!picture.CellsKnown || !(picture.Cells[index] == cell)) {
            DrawCell(picture, source, index, cell, out);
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
    picture.Cursor = {true, 1, 1};
}

void DrawSizeNotice(TerminalPicture& picture, int columns, OutputBuffer& out) {
    DrawClear(picture, out);
    AppendCursorHidden(out);
    picture.Look = CursorLook::Hidden;
    std::string_view notice = SizeNotice.substr(0, std::size_t(columns > 0 ? columns : 0));
    AppendBytes(out, notice);
    picture.Cursor.Known = false;
}
