// Code page 437 beside Unicode, both ways, and UTF-8.
#include "console/terminal/Cp437.h"

#include <algorithm>
#include <array>

namespace {

// What a VGA text screen draws for each code: 1-31 and 127 as their graphic
// glyphs, 0 and 255 blank.
constexpr char32_t GlyphOfCode[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18-1F
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20-27
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // 28-2F
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30-37
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38-3F
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40-47
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // 48-4F
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50-57
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, // 58-5F
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60-67
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // 68-6F
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70-77
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, // 78-7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020  // F8-FF
};

constexpr std::array<Utf8Glyph, 256> Utf8OfCode = [] {
    std::array<Utf8Glyph, 256> table{};
    for (int code = 0; code < 256; ++code) {
        table[code] = EncodeUtf8(GlyphOfCode[code]);
    }
    return table;
}();

struct CodeOfCharacter {
    char32_t Character;
    Byte Code;
};

// Characters that other code page 437 tables give for a code, accepted on
// input beside the glyphs above.
constexpr CodeOfCharacter Alternates[] = {
    {0x03B2, 0xE1}, // beta for sharp s
    {0x03BC, 0xE6}, // Greek mu for the micro sign
    {0x2126, 0xEA}, // ohm sign for omega
    {0x2208, 0xEE}, // element of for epsilon
    {0x25B6, 0x10}, // right-pointing triangle
    {0x25C0, 0x11}, // left-pointing triangle
    {0x00A0, 0xFF}, // no-break space, what 255 stands for in text
};

constexpr bool IsAscii(char32_t c) {
    return c >= 0x20 && c < 0x7F;
}

// Every code but 0 and 255 (blank, typed as a space) and the printable ASCII
// ones (themselves), with the alternates, sorted by character.
constexpr int NonAsciiCodes = 254 - 95;
constexpr int AlternateCount = sizeof Alternates / sizeof Alternates[0];
constexpr auto CodesByCharacter = [] {
    std::array<CodeOfCharacter, NonAsciiCodes + AlternateCount> table{};
    int next = 0;
    for (int code = 1; code < 255; ++code) {
        if (!IsAscii(GlyphOfCode[code])) {
            table[next++] = {GlyphOfCode[code], static_cast<Byte>(code)};
        }
    }
    for (const CodeOfCharacter& alternate : Alternates) {
        table[next++] = alternate;
    }
    std::sort(table.begin(), table.end(),
              [](CodeOfCharacter a, CodeOfCharacter b) { return a.Character < b.Character; });
    return table;
}();

constexpr bool EachCharacterOnce() {
    for (std::size_t i = 1; i < CodesByCharacter.size(); ++i) {
        if (CodesByCharacter[i - 1].Character == CodesByCharacter[i].Character) {
            return false;
        }
    }
    return true;
}
static_assert(EachCharacterOnce());

} // namespace

char32_t LookUpGlyph(Byte code) {
    return GlyphOfCode[code];
}

const Utf8Glyph& LookUpGlyphUtf8(Byte code) {
    return Utf8OfCode[code];
}

bool LookUpCp437Code(char32_t character, Byte& code) {
    if (IsAscii(character)) {
        code = static_cast<Byte>(character);
        return true;
    }
    auto found = std::lower_bound(
        CodesByCharacter.begin(), CodesByCharacter.end(), character,
        [](CodeOfCharacter entry, char32_t wanted) { return entry.Character < wanted; });
    if (found == CodesByCharacter.end() || found->Character != character) {
        return false;
    }
    code = found->Code;
    return true;
}

namespace {

// Continuation bytes after a lead byte, or -1 for a byte that cannot lead.
int ContinuationCount(unsigned char lead) {
    if (lead < 0x80) {
        return 0;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 1;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 2;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 3;
    }
    return -1;
}

} // namespace

bool DecodeUtf8(std::string_view text, std::size_t& position, char32_t& character) {
    unsigned char lead = static_cast<unsigned char>(text[position]);
    int extra = ContinuationCount(lead);
    if (extra < 0 || position + extra >= text.size()) {
        return false;
    }
    char32_t decoded = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        decoded = (decoded << 6) | (next & 0x3F);
    }
    position += extra + 1;
    character = decoded;
    return true;
}
