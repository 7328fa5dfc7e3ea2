/*
 * Turns screens of coloured cells into terminal escape sequences in two ways: a search for the
 * shortest update from what is already shown, and a plain repaint of everything. The search walks
 * the cells in order and, for each one that changed, tries many mixes of cursor motion and
 * rewriting of neighbouring cells, keeping the shortest. The encoder remembers the shown cells,
 * pen and cursor between frames, so it must be started with the picture on the terminal, and every
 * encoded frame must then reach that terminal in order.
 */
#include "Encoders.h"

#include "console/terminal/ColourMapping.h"
#include "console/terminal/Cp437.h"

#include <algorithm>
#include <string_view>

namespace {

// Rewriting more cells than this never beats the longest cursor motion.
constexpr int RewriteLimit = 10;

// A few hundred bytes put together without the heap: one way of reaching
// and painting the next changed cell.
struct Piece {
    // Put drops what does not fit, and a cut piece would wrongly look short, so the room must
    // cover the longest candidate. That is 10 prefix cells, 10 suffix cells and the target: 21
    // cells of at most 40 bytes of colour and 4 of glyph, 924 bytes, plus one cursor motion.
    char Bytes[1536];
    int Length = 0;
};

void Put(Piece& piece, std::string_view bytes) {
    for (char byte : bytes) {
        if (piece.Length < int(sizeof piece.Bytes)) {
            piece.Bytes[piece.Length++] = byte;
        }
    }
}

// Digits come out last first and are then put in reverse. The do loop makes 0 print as "0";
// negative numbers are not handled.
void PutNumber(Piece& piece, int number) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) {
        Put(piece, std::string_view(&digits[--count], 1));
    }
}

// CSI n final; a 1 is left out, as every control here defaults to 1.
void PutControl(Piece& piece, int count, char final) {
    Put(piece, "\x1b[");
    if (count != 1) {
        PutNumber(piece, count);
    }
    Put(piece, std::string_view(&final, 1));
}

void PutRgb(Piece& piece, std::uint32_t rgb) {
    PutNumber(piece, int(rgb >> 16));
    Put(piece, ";");
    PutNumber(piece, int((rgb >> 8) & 0xFF));
    Put(piece, ";");
    PutNumber(piece, int(rgb & 0xFF));
}

// Sends only the attributes that differ from the pen: a change of background alone to 0x000080
// gives ESC [48;2;0;0;128m. The pen itself is not updated here; Paint does that.
void PutSgr(Piece& piece, const EncoderPen& pen, const EncodedCell& cell) {
    bool blink = !pen.Known || pen.Blink != cell.Blink;
    bool foreground = !pen.Known || pen.Foreground != cell.Foreground;
    bool background = !pen.Known || pen.Background != cell.Background;
    if (!blink && !foreground && !background) {
        return;
    }
    Put(piece, "\x1b[");
    bool first = true;
    auto separate = [&]() {
        if (!first) {
            Put(piece, ";");
        }
        first = false;
    };
    if (!pen.Known) {
        // From the terminal's defaults: reset, then everything.
        separate();
        Put(piece, "0");
        // The reset has already turned blinking off, so only a blinking cell needs a code.
        if (cell.Blink) {
            separate();
            Put(piece, "5");
        }
    } else if (blink) {
        separate();
        // 25 ends blinking without touching the colours, where a reset would force both to be sent
        // again.
        Put(piece, cell.Blink ? "5" : "25");
    }
    if (foreground) {
        separate();
        Put(piece, "38;2;");
        PutRgb(piece, cell.Foreground);
    }
    if (background) {
        separate();
        Put(piece, "48;2;");
        PutRgb(piece, cell.Background);
    }
    Put(piece, "m");
}

struct EncoderState {
    EncoderPen Pen;
    EncoderCursor Cursor;
};

// Where the next glyph drawn lands, or -1 when that is not known.
int Landing(const EncoderCursor& cursor, bool wraps) {
    // Rows and columns count from 1 and cell indexes from 0, so row 2, column 1 is index
    // ScreenColumns.
    switch (cursor.State) {
    case EncoderCursor::At:
        return (cursor.Row - 1) * ScreenColumns + cursor.Column - 1;
    case EncoderCursor::Waiting:
        // Row is already one more than the index of its row, so this is the first cell of the next
        // row. On the last row a further glyph would scroll the screen, so there is no landing.
        return wraps && cursor.Row < ScreenRows ? cursor.Row * ScreenColumns : -1;
    case EncoderCursor::Unknown:
        break;
    }
    return -1;
}

// Draws `cell` where the cursor lands, which must be `index`.
bool Paint(Piece& piece, EncoderState& state, bool wraps, int index, const EncodedCell& cell) {
    // Refuses rather than moves, leaving piece and state untouched, so the caller can give up this
    // candidate.
    if (Landing(state.Cursor, wraps) != index) {
        return false;
    }
    PutSgr(piece, state.Pen, cell);
    state.Pen = {true, cell.Blink, cell.Foreground, cell.Background};
    const Utf8Glyph& glyph = LookUpGlyphUtf8(cell.Code);
    Put(piece, std::string_view(glyph.Bytes, std::size_t(glyph.Length)));
    int column = index % ScreenColumns + 1;
    int row = index / ScreenColumns + 1;
    // After the last column a terminal holds the cursor there until the next glyph. That is a
    // state of its own, from which relative motions cannot be relied on.
    if (column == ScreenColumns) {
        state.Cursor = {EncoderCursor::Waiting, column, row};
    } else {
        state.Cursor = {EncoderCursor::At, column + 1, row};
    }
    return true;
}

// An empty range succeeds and writes nothing. After a failure the piece and state may be half
// done, so callers must throw both away.
bool PaintRange(Piece& piece, EncoderState& state, bool wraps, const EncodedScreen& cells, int from,
                int to) {
    for (int index = from; index < to; ++index) {
        if (!Paint(piece, state, wraps, index, cells[std::size_t(index)])) {
            return false;
        }
    }
    return true;
}

// Leaves out parameters that default to 1: the top left corner is ESC [H, row 5, column 1 is ESC
// [5H, and row 1, column 7 needs both, ESC [1;7H.
Piece Absolute(int column, int row) {
    Piece piece;
    Put(piece, "\x1b[");
    if (row != 1 || column != 1) {
        PutNumber(piece, row);
    }
    if (column != 1) {
        Put(piece, ";");
        PutNumber(piece, column);
    }
    Put(piece, "H");
    return piece;
}

// The ways of reaching `column` on the cursor's row. From a cursor waiting
// to wrap only the ones that start with a carriage return or name the
// column: terminals differ on where relative moves start from there.
int Horizontals(const EncoderCursor& from, int column, Piece* out) {
    // At most four candidates are written, and at most three in Verticals, so the eight slots Move
    // provides are enough for either.
    int count = 0;
    auto add = [&](auto&& fill) {
        out[count] = Piece{};
        fill(out[count]);
        ++count;
    };
    bool waiting = from.State == EncoderCursor::Waiting;
    if (!waiting && column == from.Column) {
        add([](Piece&) {});
    }
    if (column == 1) {
        add([](Piece& p) { Put(p, "\r"); });
    } else {
        add([&](Piece& p) {
            Put(p, "\r");
            PutControl(p, column - 1, 'C');
        });
    }
    add([&](Piece& p) { PutControl(p, column, 'G'); });
    if (!waiting && column > from.Column) {
        add([&](Piece& p) { PutControl(p, column - from.Column, 'C'); });
    }
    if (!waiting && column < from.Column) {
        int back = from.Column - column;
        add([&](Piece& p) { PutControl(p, back, 'D'); });
        // A backspace is one byte each, while the control takes three or more: two columns back
        // cost 2 bytes against 4. Well before eight the control is as short, so longer runs are
        // not worth trying.
        if (back <= 8) {
            add([&](Piece& p) {
                for (int i = 0; i < back; ++i) {
                    Put(p, "\b");
                }
            });
        }
    }
    return count;
}

int Verticals(const EncoderCursor& from, int row, Piece* out) {
    int count = 0;
    auto add = [&](auto&& fill) {
        out[count] = Piece{};
        fill(out[count]);
        ++count;
    };
    int down = row - from.Row;
    if (down == 0) {
        add([](Piece&) {});
    }
    if (down > 0) {
        add([&](Piece& p) { PutControl(p, down, 'B'); });
        if (down <= 8) {
            add([&](Piece& p) {
                // A line feed is taken to move straight down in the same column. The target row is
                // on the screen, so it never scrolls.
                for (int i = 0; i < down; ++i) {
                    Put(p, "\n");
                }
            });
        }
    }
    if (down < 0) {
        add([&](Piece& p) { PutControl(p, -down, 'A'); });
    }
    add([&](Piece& p) { PutControl(p, row, 'd'); });
    return count;
}

// The shortest motion to cell `index`.
void Move(Piece& piece, EncoderState& state, int index) {
    int column = index % ScreenColumns + 1;
    int row = index / ScreenColumns + 1;
    // Absolute positioning works from any state, so it is the starting candidate and the only one
    // when the cursor is unknown. Others replace it only when strictly shorter.
    Piece best = Absolute(column, row);
    if (state.Cursor.State != EncoderCursor::Unknown) {
        // Static, so that these large arrays are not built on each call; each slot is cleared
        // before it is filled. The function must therefore not run on two threads at once.
        static Piece horizontals[8];
        static Piece verticals[8];
        int h = Horizontals(state.Cursor, column, horizontals);
        int v = Verticals(state.Cursor, row, verticals);
        for (int i = 0; i < h; ++i) {
            for (int j = 0; j < v; ++j) {
                int length = horizontals[i].Length + verticals[j].Length;
                if (length < best.Length) {
                    // The horizontal part goes first: from a cursor waiting to wrap, it is the
                    // carriage return or column address that ends the wait before any relative
                    // vertical motion.
                    best = horizontals[i];
                    Put(best,
                        std::string_view(verticals[j].Bytes, std::size_t(verticals[j].Length)));
                }
            }
        }
    }
    Put(piece, std::string_view(best.Bytes, std::size_t(best.Length)));
    state.Cursor = {EncoderCursor::At, column, row};
}

// One way of reaching and painting a changed cell, and the cells it paints
// on the way: [PrefixFrom, PrefixTo) and [SuffixFrom, the target].
struct Reach {
    Piece Bytes;
    EncoderState After;
    int PrefixFrom = 0;
    int PrefixTo = 0;
    int SuffixFrom = 0;
};

// The cheapest way from `state` to having painted `target`, given that the
// cells from `lowest` up to it look as they should and may be rewritten:
// paint the first `prefix` cells after the cursor, move, paint the last
// `suffix` cells before the target, then the target.
Reach ReachAndPaint(const EncoderState& state, bool wraps, const EncodedScreen& wanted, int lowest,
                    int target) {
    Reach best;
    bool found = false;
    int landing = Landing(state.Cursor, wraps);
    // Painting on from the cursor is allowed only if it lands between the first rewritable cell
    // and the target. An unknown landing, -1, fails this too, as lowest is never negative.
    bool gapRewritable = landing >= lowest && landing <= target;
    int gap = gapRewritable ? target - landing : 0;
    int maxPrefix = gapRewritable ? std::min(gap, RewriteLimit) : 0;
    // For example, landing at 10 with target 13, a prefix of 3 paints 10 to 13 without moving,
    // while prefix 1 and suffix 1 paint 10, move to 12 and paint 12 and 13. No prefix and no
    // suffix is a plain move to the target, which always works, so a result is always found.
    for (int prefix = 0; prefix <= maxPrefix; ++prefix) {
        Piece head;
        EncoderState afterHead = state;
        if (!PaintRange(head, afterHead, wraps, wanted, landing, landing + prefix)) {
            continue;
        }
        // The head only grows with the prefix, so once it is as long as the best whole candidate,
        // no longer prefix can win.
        if (found && head.Length >= best.Bytes.Length) {
            break;
        }
        // With a prefix, the suffix may not reach back into the cells just painted. Without one it
        // may start as far back as lowest, even before the cursor.
        int start = prefix > 0 ? landing + prefix : lowest;
        int maxSuffix = std::min(target - start, RewriteLimit);
        for (int suffix = 0; suffix <= maxSuffix; ++suffix) {
            Piece piece = head;
            EncoderState next = afterHead;
            int from = target - suffix;
            // When prefix and suffix together fill the gap, the cursor already stands at `from`
            // and a motion would be wasted bytes.
            if (!(gapRewritable && prefix + suffix == gap)) {
                Move(piece, next, from);
            }
            if (!PaintRange(piece, next, wraps, wanted, from, target + 1)) {
                continue;
            }
            if (!found || piece.Length < best.Bytes.Length) {
                best.Bytes = piece;
                best.After = next;
                // With no prefix the range is empty, even when landing is -1, so the caller marks
                // no cell from it.
                best.PrefixFrom = landing;
                best.PrefixTo = landing + prefix;
                best.SuffixFrom = from;
                found = true;
            }
        }
    }
    return best;
}

} // namespace

EncodedScreen WantedCells(const FadeFrame& frame) {
    std::uint32_t colours[16];
    for (int colour = 0; colour < 16; ++colour) {
        Rgb rgb = TextColourRgb(frame.Dac, colour);
        colours[colour] =
            (std::uint32_t(rgb.Red) << 16) | (std::uint32_t(rgb.Green) << 8) | rgb.Blue;
    }
    EncodedScreen cells(ScreenCells);
    for (int i = 0; i < ScreenCells; ++i) {
        // The attribute holds the foreground in its low four bits, the background in the next
        // three and blinking in the top one: 0x9E is colour 14 on colour 1, blinking.
        Byte attribute = frame.Screen.Bytes[i * 2 + 1];
        cells[std::size_t(i)] = {frame.Screen.Bytes[i * 2], (attribute & 0x80) != 0,
                                 colours[attribute & 0x0F], colours[(attribute >> 4) & 0x07]};
    }
    return cells;
}

void StartSmallestEncoder(SmallestEncoder& encoder, const EncodedScreen& shown, bool wraps) {
    encoder.Wraps = wraps;
    encoder.Shown = shown;
    const EncodedCell& last = shown.back();
    encoder.Pen = {true, last.Blink, last.Foreground, last.Background};
    // Assumes the picture was just painted through its last cell, leaving the cursor waiting in
    // the bottom right corner and the pen in that cell's colours. No glyph can land from there, so
    // the first change begins with a motion.
    encoder.Cursor = {EncoderCursor::Waiting, ScreenColumns, ScreenRows};
}

// These codes are taken to draw nothing, so their foreground cannot be seen; the background still
// can.
bool IsBlank(Byte code) {
    return code == 0 || code == ' ' || code == 255;
}

std::string EncodeSmallest(SmallestEncoder& encoder, const EncodedScreen& wanted, bool sameLook) {
    std::string bytes;
    EncoderState state{encoder.Pen, encoder.Cursor};
    int lowest = 0;
    for (int index = 0; index < ScreenCells; ++index) {
        const EncodedCell& shown = encoder.Shown[std::size_t(index)];
        const EncodedCell& cell = wanted[std::size_t(index)];
        bool lookAlike = sameLook && shown.Code == cell.Code && IsBlank(cell.Code) &&
                         shown.Blink == cell.Blink && shown.Background == cell.Background;
        // A cell skipped for looking alike keeps its old colour in Shown, so a later call without
        // sameLook still finds it different and repaints it.
        if (shown == cell || lookAlike) {
            continue;
        }
        Reach reach = ReachAndPaint(state, encoder.Wraps, wanted, lowest, index);
        bytes.append(reach.Bytes.Bytes, std::size_t(reach.Bytes.Length));
        state = reach.After;
        for (int painted = reach.PrefixFrom; painted < reach.PrefixTo; ++painted) {
            encoder.Shown[std::size_t(painted)] = wanted[std::size_t(painted)];
        }
        // Cells rewritten on the way were painted exactly as wanted, which may have corrected a
        // foreground skipped earlier, so Shown must record them too.
        for (int painted = reach.SuffixFrom; painted <= index; ++painted) {
            encoder.Shown[std::size_t(painted)] = wanted[std::size_t(painted)];
        }
        // Everything up to this cell is now settled; later reaches may rewrite only the cells
        // after it.
        lowest = index + 1;
    }
    encoder.Pen = state.Pen;
    encoder.Cursor = state.Cursor;
    return bytes;
}

// Keeps no state between calls, so its size depends on the wanted screen alone. Each row is
// addressed anew, which avoids relying on wrapping at the right edge.
std::string EncodeNaive(const EncodedScreen& wanted) {
    std::string bytes;
    for (int row = 1; row <= ScreenRows; ++row) {
        Piece move;
        Put(move, "\x1b[");
        PutNumber(move, row);
        Put(move, ";1H");
        bytes.append(move.Bytes, std::size_t(move.Length));
        for (int column = 1; column <= ScreenColumns; ++column) {
            const EncodedCell& cell = wanted[std::size_t((row - 1) * ScreenColumns + column - 1)];
            Piece piece;
            // A fresh pen for every cell means no colour is carried over from the cell before,
            // even when the two are the same.
            PutSgr(piece, EncoderPen{}, cell);
            const Utf8Glyph& glyph = LookUpGlyphUtf8(cell.Code);
            Put(piece, std::string_view(glyph.Bytes, std::size_t(glyph.Length)));
            bytes.append(piece.Bytes, std::size_t(piece.Length));
        }
    }
    return bytes;
}
