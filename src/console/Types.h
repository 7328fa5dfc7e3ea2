// Plain records shared by every module: bytes, cell attributes, the screen
// and palette layouts, and fixed-capacity texts.
#pragma once

#include <cstdint>
#include <string_view>

using Byte = std::uint8_t;
using Word = std::uint16_t;

// Bits 0-3 foreground, 4-6 background, 7 blink.
using TextAttribute = Byte;

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenCells = ScreenColumns * ScreenRows;
constexpr int ScreenBytes = ScreenCells * 2;

// Row-major cells, each a character code followed by its attribute.
struct ScreenImage {
    Byte Bytes[ScreenBytes];
};

constexpr int PaletteEntries = 256;
constexpr int PaletteBytes = PaletteEntries * 3;

// Red, green, blue per entry, each 0-63.
struct Palette {
    Byte Bytes[PaletteBytes];
};

constexpr int TextCapacity = 255;

// A code page 437 string with an explicit length; position 1 is Chars[0].
struct Text {
    int Length = 0;
    Byte Chars[TextCapacity] = {};
};

// Copies at most TextCapacity bytes of `chars`.
Text MakeText(std::string_view chars);
void AppendChar(Text& text, Byte code);
inline std::string_view TextView(const Text& text) {
    return {reinterpret_cast<const char*>(text.Chars), static_cast<std::size_t>(text.Length)};
}
inline bool operator==(const Text& a, const Text& b) {
    return TextView(a) == TextView(b);
}
