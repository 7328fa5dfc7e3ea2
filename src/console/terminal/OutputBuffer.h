// A fixed buffer in which one batch of terminal output is put together, so
// that it reaches the terminal in a single write.
#pragma once

#include <cstring>
#include <string_view>

// Room for the largest frame: every cell moved to, recoloured in 24-bit
// colour and drawn as a three-byte glyph, plus the modes around it.
constexpr int OutputCapacity = 128 * 1024;

struct OutputBuffer {
    int Length = 0;
    char Bytes[OutputCapacity];
};

void ClearOutput(OutputBuffer& out);
void AppendNumber(OutputBuffer& out, int number);

// Bytes that do not fit are dropped; the capacity is chosen so that none
// are. These two run for every cell of a frame, so they live here, inline.
inline void AppendBytes(OutputBuffer& out, std::string_view bytes) {
    std::size_t room = std::size_t(OutputCapacity - out.Length);
    std::size_t count = bytes.size() < room ? bytes.size() : room;
    if (count > 0) {
        std::memcpy(out.Bytes + out.Length, bytes.data(), count);
        out.Length += int(count);
    }
}

inline void AppendByte(OutputBuffer& out, char byte) {
    if (out.Length < OutputCapacity) {
        out.Bytes[out.Length++] = byte;
    }
}

inline std::string_view OutputView(const OutputBuffer& out) {
    return {out.Bytes, static_cast<std::size_t>(out.Length)};
}
