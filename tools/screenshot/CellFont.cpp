#include "CellFont.h"

#include "ScreenshotError.h"
#include "console/terminal/Cp437.h"

#include <cstdio>
#include <vector>
#include <zlib.h>

namespace {

constexpr unsigned char Psf1Magic[2] = {0x36, 0x04};
constexpr unsigned char Psf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr int Psf1Has512 = 0x01;
constexpr int Psf1HasTable = 0x02;
constexpr unsigned Psf2HasTable = 0x01;

// Where the glyphs lie in the file and what stands for each of them.
struct FontLayout {
    std::size_t GlyphOffset = 0;
    std::size_t GlyphCount = 0;
    std::size_t GlyphBytes = 0;
    std::size_t Width = 8;
    std::size_t Height = 0;
    bool HasTable = false;
    bool Utf8Table = false; // PSF2's table is UTF-8, PSF1's 16-bit units
};

Byte At(std::string_view bytes, std::size_t offset) {
    if (offset >= bytes.size()) {
        throw ScreenshotError{"font file cut short"};
    }
    return Byte(bytes[offset]);
}

std::uint32_t Little32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | At(bytes, offset + std::size_t(i));
    }
    return value;
}

bool StartsWith(std::string_view bytes, const unsigned char* magic, std::size_t length) {
    if (bytes.size() < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (Byte(bytes[i]) != magic[i]) {
            return false;
        }
    }
    return true;
}

FontLayout ReadLayout(std::string_view psf) {
    FontLayout layout;
    if (StartsWith(psf, Psf1Magic, 2)) {
        int mode = At(psf, 2);
        layout.Height = At(psf, 3);
        layout.GlyphOffset = 4;
        layout.GlyphCount = (mode & Psf1Has512) ? 512 : 256;
        layout.GlyphBytes = layout.Height;
        layout.HasTable = (mode & Psf1HasTable) != 0;
    } else if (StartsWith(psf, Psf2Magic, 4)) {
        layout.GlyphOffset = Little32(psf, 8);
        layout.HasTable = (Little32(psf, 12) & Psf2HasTable) != 0;
        layout.GlyphCount = Little32(psf, 16);
        layout.GlyphBytes = Little32(psf, 20);
        layout.Height = Little32(psf, 24);
        layout.Width = Little32(psf, 28);
        layout.Utf8Table = true;
    } else {
        throw ScreenshotError{"not a PSF font"};
    }
    if (layout.Width != 8 || layout.Height != GlyphRows || layout.GlyphBytes != GlyphRows) {
        throw ScreenshotError{"not an 8 x 16 font"};
    }
    if (layout.GlyphCount < 256) {
        throw ScreenshotError{"fewer than 256 glyphs"};
    }
    if (psf.size() < layout.GlyphOffset + layout.GlyphCount * layout.GlyphBytes) {
        throw ScreenshotError{"font file cut short"};
    }
    return layout;
}

// One character of the table at `offset`, which moves past it. PSF1 marks
// the end of a glyph's entries with FFFF and the start of a sequence with
// FFFE; PSF2 with the bytes FF and FE. Both come back as 0xFFFF and 0xFFFE.
char32_t TakeTableEntry(std::string_view table, std::size_t& offset, bool utf8) {
    if (!utf8) {
        char32_t unit = char32_t(At(table, offset) | At(table, offset + 1) << 8);
        offset += 2;
        return unit;
    }
    Byte lead = At(table, offset);
    if (lead == 0xFF || lead == 0xFE) {
        ++offset;
        return 0xFF00 | lead;
    }
    char32_t character;
    if (!DecodeUtf8(table, offset, character)) {
        throw ScreenshotError{"font's Unicode table damaged"};
    }
    return character;
}

// For each glyph the single characters it stands for (sequences skipped).
std::vector<std::vector<char32_t>> ReadTable(std::string_view psf, const FontLayout& layout) {
    std::vector<std::vector<char32_t>> characters(layout.GlyphCount);
    std::string_view table = psf.substr(layout.GlyphOffset + layout.GlyphCount * layout.GlyphBytes);
    std::size_t offset = 0;
    for (std::size_t glyph = 0; glyph < layout.GlyphCount && offset < table.size();) {
        char32_t entry = TakeTableEntry(table, offset, layout.Utf8Table);
        if (entry == 0xFFFF) {
            ++glyph;
        } else if (entry == 0xFFFE) {
            // A sequence of characters drawn as one glyph: not a single
            // character, so none of the rest of this glyph's entries count.
            while (offset < table.size() &&
                   TakeTableEntry(table, offset, layout.Utf8Table) != 0xFFFF) {
            }
            ++glyph;
        } else {
            characters[glyph].push_back(entry);
        }
    }
    return characters;
}

std::size_t GlyphFor(char32_t character, const std::vector<std::vector<char32_t>>& table) {
    for (std::size_t glyph = 0; glyph < table.size(); ++glyph) {
        for (char32_t listed : table[glyph]) {
            if (listed == character) {
                return glyph;
            }
        }
    }
    char name[48];
    std::snprintf(name, sizeof name, "no glyph for U+%04X", unsigned(character));
    throw ScreenshotError{name};
}

} // namespace

CellFont ReadCellFont(std::string_view psf) {
    FontLayout layout = ReadLayout(psf);
    std::vector<std::vector<char32_t>> table;
    if (layout.HasTable) {
        table = ReadTable(psf, layout);
    }
    CellFont font;
    for (int code = 0; code < 256; ++code) {
        std::size_t glyph =
            layout.HasTable ? GlyphFor(LookUpGlyph(Byte(code)), table) : std::size_t(code);
        for (int row = 0; row < GlyphRows; ++row) {
            font.Glyphs[code][row] =
                At(psf, layout.GlyphOffset + glyph * layout.GlyphBytes + std::size_t(row));
        }
    }
    return font;
}

CellFont LoadCellFont(const std::string& path) {
    // gzread passes a file that is not gzipped through as it is.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw ScreenshotError{path + ": cannot be read"};
    }
    std::string bytes;
    char chunk[16384];
    int got;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, std::size_t(got));
    }
    bool failed = got < 0;
    gzclose(file);
    if (failed) {
        throw ScreenshotError{path + ": cannot be read"};
    }
    try {
        return ReadCellFont(bytes);
    } catch (const ScreenshotError& error) {
        throw ScreenshotError{path + ": " + error.Message};
    }
}
