// The terminal's character set: how each code page 437 code goes out to it,
// and what the bytes it sends for typed characters stand for. Three kinds:
// UTF-8; code page 437 itself (the bytes as they stand, as a BBS terminal
// takes them); and an 8-bit set such as ISO-8859-1 or KOI8-R, in which each
// code goes as the nearest glyph the set has, line drawing through the DEC
// special graphics set where the terminal has it, else ASCII. No byte of
// 0x80-0x9F ever goes to an 8-bit set's terminal, which would take it for a
// C1 control.
#pragma once

#include "console/Types.h"
#include "console/terminal/Cp437.h"
#include "console/terminal/OutputBuffer.h"

#include <string_view>

enum class CharacterSetKind { Utf8, Cp437, EightBit };

// How each code is sent: its bytes (up to four), whether it is drawn in the
// DEC special graphics set (designated G1 and invoked with SO; the others
// with SI), and whether its glyph is blank.
struct GlyphEncoding {
    Utf8Glyph Bytes[256];
    bool Shifted[256];
    bool Blank[256];
    // Some code is Shifted: the frames track SO and SI.
    bool UsesShift;
};

struct TerminalCharacterSet {
    CharacterSetKind Kind = CharacterSetKind::Utf8;
    // The character that each byte 0x80-0xFF the terminal sends stands for,
    // or 0 where the byte is passed on as it is (UTF-8, and bytes the set
    // has no character for).
    char32_t Incoming[256] = {};
    GlyphEncoding Glyphs = {};
    // A BBS terminal (code page 437): it wraps as soon as the last column
    // is written (CTerm, ANSI.SYS), and scrolls at the last cell, so its
    // autowrap is off for the run and the frames never lean on a wrap.
    bool AutowrapOff = false;
};

// An 8-bit set as the character each byte stands for (0: none); bytes below
// 0x80 are ASCII whatever the table says.
struct EightBitTable {
    char32_t Characters[256];
};

void MakeUtf8Set(TerminalCharacterSet& set);
void MakeCp437Set(TerminalCharacterSet& set);
// `decGraphics`: the terminal has the DEC special graphics set.
void MakeEightBitSet(TerminalCharacterSet& set, const EightBitTable& table, bool decGraphics);

// The glyphs as UTF-8, for a frame told no set.
const GlyphEncoding& Utf8Glyphs();

// A byte the terminal sent, as the UTF-8 bytes the key decoder takes:
// written into `out`; returns how many.
int TranslateIncoming(const TerminalCharacterSet& set, Byte byte, Byte (&out)[4]);

// For a set that uses the DEC special graphics set: G1 designated as it at
// the start, and SI; SI and G1 back to ASCII at the end. For a BBS
// terminal: autowrap off (CSI ? 7 l), and on again at the end. Nothing
// otherwise.
void AppendCharacterSetStart(OutputBuffer& out, const TerminalCharacterSet& set);
void AppendCharacterSetEnd(OutputBuffer& out, const TerminalCharacterSet& set);
constexpr std::string_view AutowrapOffBytes = "\x1b[?7l";

// The byte the DEC special graphics set draws `character` with, or 0.
Byte DecGraphicsByte(char32_t character);
