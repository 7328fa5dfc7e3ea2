// The terminal's character set: each code page 437 code as the bytes that
// show it, or the nearest glyph the set has.
#include "console/terminal/CharacterSet.h"

#include <array>

namespace {

constexpr Byte ShiftOut = 0x0E; // SO: G1, here the DEC special graphics set
constexpr Byte ShiftIn = 0x0F;  // SI: G0, ASCII

struct DecGlyph {
    char32_t Character;
    Byte Code;
};

// What the DEC special graphics set draws in place of these ASCII bytes
// (the control pictures and scan lines left out: nothing here needs them).
constexpr DecGlyph DecGraphics[] = {
    {0x25C6, '`'}, {0x2592, 'a'}, {0x00B0, 'f'}, {0x00B1, 'g'}, {0x2518, 'j'}, {0x2510, 'k'},
    {0x250C, 'l'}, {0x2514, 'm'}, {0x253C, 'n'}, {0x2500, 'q'}, {0x251C, 't'}, {0x2524, 'u'},
    {0x2534, 'v'}, {0x252C, 'w'}, {0x2502, 'x'}, {0x2264, 'y'}, {0x2265, 'z'}, {0x03C0, '{'},
    {0x2260, '|'}, {0x00A3, '}'}, {0x00B7, '~'},
};

struct NearerGlyphs {
    Byte Code;
    // In order of preference after the code's own glyph; the last is ASCII,
    // which every terminal has.
    const char32_t* Glyphs;
};

// For each code whose glyph is not ASCII: the glyphs that come nearest to
// it. Double and mixed box lines come down to single ones, which the DEC
// set has; shades to the DEC set's checkerboard; letters with accents to
// the bare letter.
constexpr NearerGlyphs Nearer[] = {
    {0x01, U"o"},   {0x02, U"o"},   {0x03, U"*"},  {0x04, U"◆*"},  {0x05, U"*"},  {0x06, U"*"},
    {0x07, U"∙·."}, {0x08, U"█#"},  {0x09, U"o"},  {0x0A, U"█#"},  {0x0B, U"o"},  {0x0C, U"o"},
    {0x0D, U"d"},   {0x0E, U"d"},   {0x0F, U"¤*"}, {0x10, U">"},   {0x11, U"<"},  {0x12, U"|"},
    {0x13, U"!"},   {0x14, U"P"},   {0x15, U"S"},  {0x16, U"▄_"},  {0x17, U"|"},  {0x18, U"^"},
    {0x19, U"v"},   {0x1A, U">"},   {0x1B, U"<"},  {0x1C, U"└L"},  {0x1D, U"-"},  {0x1E, U"^"},
    {0x1F, U"v"},   {0x7F, U"^"},   {0x80, U"C"},  {0x81, U"u"},   {0x82, U"e"},  {0x83, U"a"},
    {0x84, U"a"},   {0x85, U"a"},   {0x86, U"a"},  {0x87, U"c"},   {0x88, U"e"},  {0x89, U"e"},
    {0x8A, U"e"},   {0x8B, U"i"},   {0x8C, U"i"},  {0x8D, U"i"},   {0x8E, U"A"},  {0x8F, U"A"},
    {0x90, U"E"},   {0x91, U"a"},   {0x92, U"A"},  {0x93, U"o"},   {0x94, U"o"},  {0x95, U"o"},
    {0x96, U"u"},   {0x97, U"u"},   {0x98, U"y"},  {0x99, U"O"},   {0x9A, U"U"},  {0x9B, U"c"},
    {0x9C, U"L"},   {0x9D, U"Y"},   {0x9E, U"P"},  {0x9F, U"f"},   {0xA0, U"a"},  {0xA1, U"i"},
    {0xA2, U"o"},   {0xA3, U"u"},   {0xA4, U"n"},  {0xA5, U"N"},   {0xA6, U"a"},  {0xA7, U"o"},
    {0xA8, U"?"},   {0xA9, U"¬-"},  {0xAA, U"-"},  {0xAB, U"%"},   {0xAC, U"%"},  {0xAD, U"!"},
    {0xAE, U"<"},   {0xAF, U">"},   {0xB0, U"▒."}, {0xB1, U":"},   {0xB2, U"▒#"}, {0xB3, U"|"},
    {0xB4, U"+"},   {0xB5, U"┤+"},  {0xB6, U"┤+"}, {0xB7, U"┐+"},  {0xB8, U"┐+"}, {0xB9, U"┤+"},
    {0xBA, U"│|"},  {0xBB, U"┐+"},  {0xBC, U"┘+"}, {0xBD, U"┘+"},  {0xBE, U"┘+"}, {0xBF, U"+"},
    {0xC0, U"+"},   {0xC1, U"+"},   {0xC2, U"+"},  {0xC3, U"+"},   {0xC4, U"-"},  {0xC5, U"+"},
    {0xC6, U"├+"},  {0xC7, U"├+"},  {0xC8, U"└+"}, {0xC9, U"┌+"},  {0xCA, U"┴+"}, {0xCB, U"┬+"},
    {0xCC, U"├+"},  {0xCD, U"─="},  {0xCE, U"┼+"}, {0xCF, U"┴+"},  {0xD0, U"┴+"}, {0xD1, U"┬+"},
    {0xD2, U"┬+"},  {0xD3, U"└+"},  {0xD4, U"└+"}, {0xD5, U"┌+"},  {0xD6, U"┌+"}, {0xD7, U"┼+"},
    {0xD8, U"┼+"},  {0xD9, U"+"},   {0xDA, U"+"},  {0xDB, U"▓▒#"}, {0xDC, U"_"},  {0xDD, U"|"},
    {0xDE, U"|"},   {0xDF, U"¯\""}, {0xE0, U"a"},  {0xE1, U"B"},   {0xE2, U"G"},  {0xE3, U"n"},
    {0xE4, U"E"},   {0xE5, U"o"},   {0xE6, U"u"},  {0xE7, U"t"},   {0xE8, U"O"},  {0xE9, U"O"},
    {0xEA, U"O"},   {0xEB, U"d"},   {0xEC, U"8"},  {0xED, U"o"},   {0xEE, U"e"},  {0xEF, U"n"},
    {0xF0, U"="},   {0xF1, U"+"},   {0xF2, U">"},  {0xF3, U"<"},   {0xF4, U"|"},  {0xF5, U"|"},
    {0xF6, U"/"},   {0xF7, U"~"},   {0xF8, U"o"},  {0xF9, U"·."},  {0xFA, U"."},  {0xFB, U"v"},
    {0xFC, U"n"},   {0xFD, U"2"},   {0xFE, U"#"},
};

constexpr bool IsPrintableAscii(char32_t c) {
    return c >= 0x20 && c < 0x7F;
}

const char32_t* NearerGlyphsOf(Byte code) {
    for (const NearerGlyphs& entry : Nearer) {
        if (entry.Code == code) {
            return entry.Glyphs;
        }
    }
    return U"?";
}

// The byte of 0x80-0xFF that `table` has for `character`, or 0.
Byte ByteInSet(const char32_t (&table)[256], char32_t character) {
    for (int byte = 0x80; byte < 0x100; ++byte) {
        if (table[byte] == character) {
            return Byte(byte);
        }
    }
    return 0;
}

void SetGlyph(GlyphEncoding& glyphs, int code, Byte byte, bool shifted) {
    glyphs.Bytes[code] = {{char(byte), 0, 0, 0}, 1};
    glyphs.Shifted[code] = shifted;
    glyphs.UsesShift = glyphs.UsesShift || shifted;
}

// One code in a single-byte set whose printable bytes above ASCII `table`
// gives: the first of its glyph and the nearer ones that the set has,
// else that the DEC set has.
void EncodeInSet(GlyphEncoding& glyphs, int code, const char32_t (&table)[256], bool decGraphics) {
    char32_t own = LookUpGlyph(Byte(code));
    if (IsPrintableAscii(own)) {
        SetGlyph(glyphs, code, Byte(own), false);
        return;
    }
    const char32_t* nearer = NearerGlyphsOf(Byte(code));
    for (int i = -1; i < 0 || nearer[i] != 0; ++i) {
        char32_t candidate = i < 0 ? own : nearer[i];
        if (IsPrintableAscii(candidate)) {
            SetGlyph(glyphs, code, Byte(candidate), false);
            return;
        }
        if (Byte byte = ByteInSet(table, candidate)) {
            SetGlyph(glyphs, code, byte, false);
            return;
        }
        if (Byte dec = decGraphics ? DecGraphicsByte(candidate) : 0) {
            SetGlyph(glyphs, code, dec, true);
            return;
        }
    }
    SetGlyph(glyphs, code, '?', false);
}

void MarkBlanks(GlyphEncoding& glyphs) {
    for (int code = 0; code < 256; ++code) {
        glyphs.Blank[code] = LookUpGlyph(Byte(code)) == U' ';
    }
}

void EncodeAllInSet(TerminalCharacterSet& set, const char32_t (&table)[256], bool decGraphics) {
    set.Glyphs = {};
    for (int code = 0; code < 256; ++code) {
        EncodeInSet(set.Glyphs, code, table, decGraphics);
    }
    MarkBlanks(set.Glyphs);
}

GlyphEncoding MakeUtf8Glyphs() {
    GlyphEncoding glyphs{};
    for (int code = 0; code < 256; ++code) {
        glyphs.Bytes[code] = LookUpGlyphUtf8(Byte(code));
    }
    MarkBlanks(glyphs);
    return glyphs;
}

// Filled before main from the code page's own tables, which are constants.
const GlyphEncoding Utf8Encoding = MakeUtf8Glyphs();

} // namespace

Byte DecGraphicsByte(char32_t character) {
    for (const DecGlyph& glyph : DecGraphics) {
        if (glyph.Character == character) {
            return glyph.Code;
        }
    }
    return 0;
}

const GlyphEncoding& Utf8Glyphs() {
    return Utf8Encoding;
}

void MakeUtf8Set(TerminalCharacterSet& set) {
    set.Kind = CharacterSetKind::Utf8;
    set.AutowrapOff = false;
    set.Glyphs = Utf8Encoding;
    for (char32_t& character : set.Incoming) {
        character = 0;
    }
}

// The bytes 0x80-0xFE are the glyphs above ASCII; the control codes and DEL
// are no glyphs on such a terminal, so codes 1-31 and 127 go as the
// nearest glyph among the others.
void MakeCp437Set(TerminalCharacterSet& set) {
    set.Kind = CharacterSetKind::Cp437;
    set.AutowrapOff = true;
    char32_t table[256] = {};
    for (int byte = 0x80; byte < 0xFF; ++byte) {
        table[byte] = LookUpGlyph(Byte(byte));
    }
    EncodeAllInSet(set, table, false);
    for (int byte = 0; byte < 256; ++byte) {
        set.Incoming[byte] = byte >= 0x80 ? table[byte] : 0;
    }
    set.Incoming[0xFF] = 0x00A0; // typed as a no-break space
}

void MakeEightBitSet(TerminalCharacterSet& set, const EightBitTable& given, bool decGraphics) {
    set.Kind = CharacterSetKind::EightBit;
    set.AutowrapOff = false;
    // 0x80-0x9F are C1 controls to such a terminal, whatever the set says.
    char32_t table[256] = {};
    for (int byte = 0xA0; byte < 0x100; ++byte) {
        char32_t character = given.Characters[byte];
        bool control = character < 0x20 || (character >= 0x7F && character < 0xA0);
        table[byte] = control ? 0 : character;
    }
    EncodeAllInSet(set, table, decGraphics);
    for (int byte = 0; byte < 256; ++byte) {
        set.Incoming[byte] = table[byte];
    }
}

int TranslateIncoming(const TerminalCharacterSet& set, Byte byte, Byte (&out)[4]) {
    char32_t character = set.Incoming[byte];
    if (character == 0) {
        out[0] = byte;
        return 1;
    }
    Utf8Glyph utf8 = EncodeUtf8(character);
    for (int i = 0; i < utf8.Length; ++i) {
        out[i] = Byte(utf8.Bytes[i]);
    }
    return utf8.Length;
}

void AppendCharacterSetStart(OutputBuffer& out, const TerminalCharacterSet& set) {
    if (set.Glyphs.UsesShift) {
        AppendBytes(out, "\x1b)0");
        AppendByte(out, ShiftIn);
    }
    if (set.AutowrapOff) {
        AppendBytes(out, AutowrapOffBytes);
    }
}

void AppendCharacterSetEnd(OutputBuffer& out, const TerminalCharacterSet& set) {
    if (set.Glyphs.UsesShift) {
        AppendByte(out, ShiftIn);
        AppendBytes(out, "\x1b)B");
    }
    if (set.AutowrapOff) {
        AppendBytes(out, "\x1b[?7h");
    }
}
