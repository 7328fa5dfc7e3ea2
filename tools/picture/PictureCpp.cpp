// Writing a picture as the C++ definition of a constant ScreenImage.
#include "picture/PictureCpp.h"

namespace {

// The high digit comes first: 30 is appended as "0x1E,", and the comma is there after the last
// byte as well.
void AppendHexByte(std::string& out, Byte value) {
    constexpr const char* HexDigits = "0123456789ABCDEF";
    out += "0x";
    out += HexDigits[value >> 4];
    out += HexDigits[value & 0x0F];
    out += ',';
}

} // namespace

// The name goes into the definition as it stands, so it has to be a valid C++ identifier.
std::string WritePictureCpp(const ScreenImage& image, std::string_view name,
                            std::string_view sourceName) {
    std::string out = "// Made by picture-tool from ";
    out += sourceName;
    out += ": change the picture, not this file.\n";
    out += "#include \"screens/Pictures.h\"\n\n";
    out += "const ScreenImage ";
    out += name;
    out += " = {{\n";
    for (int row = 0; row < ScreenRows; ++row) {
        out += "    // row " + std::to_string(row + 1) + "\n";
        // Each row is split over two source lines of 80 bytes, which is 40 cells each. The second
        // half of row 0 starts at byte 80, the character of cell 40.
        for (int half = 0; half < 2; ++half) {
            out += "   ";
            for (int i = 0; i < ScreenColumns; ++i) {
                out += ' ';
                AppendHexByte(out, image.Bytes[row * ScreenColumns * 2 + half * ScreenColumns + i]);
            }
            out += '\n';
        }
    }
    out += "}};\n";
    return out;
}
