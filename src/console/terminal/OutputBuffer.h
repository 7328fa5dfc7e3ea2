// A fixed buffer in which one batch of terminal output is put together, so
// that it reaches the terminal in a single write.
#pragma once

#include <string_view>

// Room for the largest frame: every cell moved to, recoloured in 24-bit
// colour and drawn as a three-byte glyph, plus the modes around it.
constexpr int OutputCapacity = 128 * 1024;

struct OutputBuffer {
    int Length = 0;
    char Bytes[OutputCapacity];
};

void ClearOutput(OutputBuffer& out);
// Bytes that do not fit are dropped; the capacity is chosen so that none are.
void AppendBytes(OutputBuffer& out, std::string_view bytes);
void AppendByte(OutputBuffer& out, char byte);
void AppendNumber(OutputBuffer& out, int number);
inline std::string_view OutputView(const OutputBuffer& out) {
    return {out.Bytes, static_cast<std::size_t>(out.Length)};
}
