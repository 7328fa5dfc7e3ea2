// Two yardsticks for the bytes of a frame in 24-bit colour, written apart
// from the program's TerminalFrame code:
//   the smallest encoding the harness knows: only the cells whose glyph or
//   colours changed (or, asked to, only those whose look changed: a blank's
//   foreground cannot be seen), SGR only for what changes, and between two changed
//   cells the cheapest of every cursor motion it knows, of rewriting the
//   unchanged cells between them, or of rewriting some and moving past the
//   rest;
//   a naive full repaint: every cell with its full SGR, a CUP per row.
#pragma once

#include "FadeFrames.h"

#include "console/Types.h"

#include <cstdint>
#include <string>
#include <vector>

// A cell as a terminal shows it: glyph, blink and 24-bit colours.
struct EncodedCell {
    Byte Code;
    bool Blink;
    std::uint32_t Foreground; // 0xRRGGBB
    std::uint32_t Background;
};
inline bool operator==(const EncodedCell& a, const EncodedCell& b) {
    return a.Code == b.Code && a.Blink == b.Blink && a.Foreground == b.Foreground &&
           a.Background == b.Background;
}

using EncodedScreen = std::vector<EncodedCell>; // ScreenCells

// The cells of a frame through its DAC.
EncodedScreen WantedCells(const FadeFrame& frame);

struct EncoderPen {
    bool Known = false;
    bool Blink = false;
    std::uint32_t Foreground = 0;
    std::uint32_t Background = 0;
};

struct EncoderCursor {
    // Waiting: a glyph was drawn in column 80 of Row and the terminal holds
    // the cursor back to wrap.
    enum Kind { Unknown, At, Waiting } State = Unknown;
    int Column = 1;
    int Row = 1;
};

struct SmallestEncoder {
    // An 80-column terminal: a glyph drawn while the cursor waits to wrap
    // lands at the start of the next row.
    bool Wraps = true;
    EncodedScreen Shown;
    EncoderPen Pen;
    EncoderCursor Cursor;
};

// The terminal shows `shown`, painted in row-major order: the pen is that
// of the last cell and the cursor waits to wrap after it.
void StartSmallestEncoder(SmallestEncoder& encoder, const EncodedScreen& shown, bool wraps);
// The bytes that bring the terminal to `wanted`. With `sameLook` a blank
// cell whose foreground alone differs counts as unchanged: it looks the same.
std::string EncodeSmallest(SmallestEncoder& encoder, const EncodedScreen& wanted, bool sameLook);

bool IsBlank(Byte code);

std::string EncodeNaive(const EncodedScreen& wanted);
