// The reference table of code page 437 (cp437-glyphs.tsv): the glyph a VGA
// text screen, and a code page 437 terminal, shows for each byte. A second
// opinion beside the program's own table, for the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<char32_t> ReadCp437Reference(const char* path) {
    std::vector<char32_t> table(256, 0);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string byte, unicode;
        fields >> byte >> unicode;
        table[std::stoul(byte, nullptr, 16)] = char32_t(std::stoul(unicode.substr(2), nullptr, 16));
    }
    return table;
}

// A character below U+10000 as UTF-8.
inline std::string ReferenceUtf8(char32_t c) {
    if (c < 0x80) {
        return std::string(1, char(c));
    }
    if (c < 0x800) {
        return {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    }
    return {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
}
