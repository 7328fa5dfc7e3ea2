// Reading and writing the text form of a picture.
#include "picture/PictureText.h"

#include "picture/PictureError.h"
#include "picture/PictureGlyphs.h"

#include <vector>

namespace {

constexpr char GridBar = '|';
constexpr const char* HexDigits = "0123456789ABCDEF";

// The lines are views into the source text, which must outlive them. Next is the cursor that
// SkipToSection and ReadGrid both move, so each picks up where the other stopped.
struct SourceLines {
    std::vector<std::string_view> Lines;
    std::size_t Next = 0;
};

SourceLines SplitLines(std::string_view source) {
    SourceLines lines;
    while (!source.empty()) {
        // On a last line without a newline, end is npos: substr takes the rest and the whole
        // remainder is removed below. A newline at the very end adds no empty line.
        std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        // Accepts files with CRLF line ends; a carriage return left here would stand after the
        // closing bar and spoil the row.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.Lines.push_back(line);
        source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
    }
    return lines;
}

[[noreturn]] void FailAt(std::size_t lineIndex, const std::string& message) {
    throw PictureError{"line " + std::to_string(lineIndex + 1) + ": " + message};
}

// The 80 glyphs between the bars of a grid row.
std::vector<char32_t> GridCells(std::string_view line, std::size_t lineIndex) {
    // Cells are counted in decoded characters, not bytes, because a glyph outside ASCII takes
    // several bytes in UTF-8.
    std::vector<char32_t> glyphs;
    try {
        for (std::size_t position = 0; position < line.size();) {
            glyphs.push_back(TakeUtf8(line, position));
        }
    } catch (const PictureError& error) {
        FailAt(lineIndex, error.Message);
    }
    // Two glyphs at least, so that one bar cannot serve as both ends and size() - 2 below cannot
    // wrap. Only the ends are tested, so '|' may also be a cell.
    if (glyphs.size() < 2 || glyphs.front() != GridBar || glyphs.back() != GridBar) {
        FailAt(lineIndex, "a grid row stands between two '|'");
    }
    if (glyphs.size() != ScreenColumns + 2) {
        FailAt(lineIndex, "a grid row holds " + std::to_string(ScreenColumns) + " cells, not " +
                              std::to_string(glyphs.size() - 2));
    }
    return {glyphs.begin() + 1, glyphs.end() - 1};
}

// Leaves Next on the line after the name, where the grid has to start at once. Blank lines and '#'
// lines before the name are passed over; anything else is an error.
void SkipToSection(SourceLines& lines, std::string_view name) {
    while (lines.Next < lines.Lines.size()) {
        std::string_view line = lines.Lines[lines.Next];
        if (line == name) {
            ++lines.Next;
            return;
        }
        if (!line.empty() && line.front() != '#') {
            FailAt(lines.Next, "expected \"" + std::string(name) + "\"");
        }
        ++lines.Next;
    }
    throw PictureError{"the \"" + std::string(name) + "\" grid is missing"};
}

// Calls `store(cell, glyph, lineIndex)` for every cell of the next 25 rows.
template <typename Store> void ReadGrid(SourceLines& lines, Store store) {
    // Takes the rows without a gap: a blank or comment line inside a grid fails as a bad row.
    // Afterwards Next is on the line behind the last row.
    for (int row = 0; row < ScreenRows; ++row, ++lines.Next) {
        if (lines.Next >= lines.Lines.size()) {
            FailAt(lines.Next, "the grid ends after " + std::to_string(row) + " rows");
        }
        std::vector<char32_t> cells = GridCells(lines.Lines[lines.Next], lines.Next);
        for (int column = 0; column < ScreenColumns; ++column) {
            store(row * ScreenColumns + column, cells[column], lines.Next);
        }
    }
}

int HexValue(char32_t glyph, std::size_t lineIndex) {
    if (glyph >= '0' && glyph <= '9') {
        return static_cast<int>(glyph - '0');
    }
    if (glyph >= 'A' && glyph <= 'F') {
        return static_cast<int>(glyph - 'A' + 10);
    }
    if (glyph >= 'a' && glyph <= 'f') {
        return static_cast<int>(glyph - 'a' + 10);
    }
    // FailAt never returns, so no value is needed here.
    FailAt(lineIndex, "a colour is one hex digit");
}

// The callback gets a pointer to the cell's byte pair: cell[0] is the character, cell[1] the
// attribute. Being a plain function pointer, it takes only lambdas without captures.
void WriteGrid(std::string& out, const ScreenImage& image, const char* name,
               char32_t (*glyphOfCell)(const Byte* cell)) {
    out += name;
    out += '\n';
    for (int row = 0; row < ScreenRows; ++row) {
        out += GridBar;
        for (int column = 0; column < ScreenColumns; ++column) {
            AppendUtf8(out, glyphOfCell(&image.Bytes[(row * ScreenColumns + column) * 2]));
        }
        out += GridBar;
        out += '\n';
    }
}

} // namespace

ScreenImage ReadPictureText(std::string_view source) {
    // The image must start zeroed, because the two colour passes OR their halves into the
    // attribute byte.
    ScreenImage image{};
    SourceLines lines = SplitLines(source);
    SkipToSection(lines, "text");
    ReadGrid(lines, [&](int cell, char32_t glyph, std::size_t lineIndex) {
        int code = CodeOfGlyph(glyph);
        if (code < 0) {
            // CodeOfGlyph answers -1 for an unknown glyph, which must be caught before the cast
            // turns it into 0xFF.
            FailAt(lineIndex, "a glyph that code page 437 does not have");
        }
        image.Bytes[cell * 2] = static_cast<Byte>(code);
    });
    SkipToSection(lines, "fore");
    ReadGrid(lines, [&](int cell, char32_t glyph, std::size_t lineIndex) {
        image.Bytes[cell * 2 + 1] |= static_cast<Byte>(HexValue(glyph, lineIndex));
    });
    SkipToSection(lines, "back");
    ReadGrid(lines, [&](int cell, char32_t glyph, std::size_t lineIndex) {
        // The background goes into the high four bits, beside the foreground already there: fore E
        // and back 1 give 0x1E. A digit from 8 up sets the top bit, which is blink.
        image.Bytes[cell * 2 + 1] |= static_cast<Byte>(HexValue(glyph, lineIndex) << 4);
    });
    // Without this check, a surplus 26th row of the last grid would be dropped silently.
    for (; lines.Next < lines.Lines.size(); ++lines.Next) {
        std::string_view line = lines.Lines[lines.Next];
        if (!line.empty() && line.front() != '#') {
            FailAt(lines.Next, "nothing but comments may follow the \"back\" grid");
        }
    }
    return image;
}

std::string WritePictureText(const ScreenImage& image, std::string_view comment) {
    std::string out;
    // Each line gets its own '#', as the reader would otherwise refuse it ahead of the "text"
    // line. An empty one becomes a bare "#" without a trailing blank.
    for (std::string_view rest = comment; !rest.empty();) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        out += line.empty() ? "#" : "# ";
        out += line;
        out += '\n';
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // The order text, fore, back is fixed: ReadPictureText looks for the grids in just this
    // sequence.
    WriteGrid(out, image, "text", [](const Byte* cell) { return GlyphOfCode(cell[0]); });
    WriteGrid(out, image, "fore",
              [](const Byte* cell) { return static_cast<char32_t>(HexDigits[cell[1] & 0x0F]); });
    WriteGrid(out, image, "back",
              [](const Byte* cell) { return static_cast<char32_t>(HexDigits[cell[1] >> 4]); });
    return out;
}
