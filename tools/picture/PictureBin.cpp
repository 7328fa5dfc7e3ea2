// Reading and writing a picture as a .BIN file.
#include "picture/PictureBin.h"

#include "picture/PictureError.h"

#include <cstring>

namespace {

constexpr std::size_t SauceSize = 128;
constexpr std::size_t SauceCommentLineSize = 64;
constexpr std::size_t SauceCommentHeaderSize = 5;
constexpr char EndOfFileMark = 0x1A;
// A cell is two bytes, character then attribute, so a row of 80 columns takes 160 bytes.
constexpr std::size_t RowBytes = ScreenColumns * 2;

// The bytes before a SAUCE record, if the file ends with one.
std::string_view WithoutSauce(std::string_view bytes) {
    // The size is tested first because the subtraction would wrap around on a shorter input.
    if (bytes.size() < SauceSize || bytes.substr(bytes.size() - SauceSize, 7) != "SAUCE00") {
        return bytes;
    }
    // The count is one unsigned byte; without the cast a count above 127 could turn negative and
    // become a huge size.
    std::size_t comments = static_cast<unsigned char>(bytes[bytes.size() - SauceSize + 104]);
    bytes.remove_suffix(SauceSize);
    std::size_t commentBlock = SauceCommentHeaderSize + comments * SauceCommentLineSize;
    // Two comment lines make a block of 5 + 2 * 64 = 133 bytes. It is cut only where its mark
    // stands in place, so a wrong count takes no cells away.
    if (comments > 0 && bytes.size() >= commentBlock &&
        bytes.substr(bytes.size() - commentBlock, SauceCommentHeaderSize) == "COMNT") {
        bytes.remove_suffix(commentBlock);
    }
    // Reached only after a SAUCE record was found, so a bare picture whose last attribute is 0x1A
    // keeps that byte.
    if (!bytes.empty() && bytes.back() == EndOfFileMark) {
        bytes.remove_suffix(1);
    }
    return bytes;
}

} // namespace

std::string WritePictureBin(const ScreenImage& image) {
    return std::string(reinterpret_cast<const char*>(image.Bytes), ScreenBytes);
}

ScreenImage ReadPictureBin(std::string_view bytes) {
    std::string_view cells = WithoutSauce(bytes);
    // Zero is a multiple of 160 too, so an empty picture needs its own test.
    if (cells.empty() || cells.size() % RowBytes != 0) {
        throw PictureError{"a .BIN picture is made of 160-byte rows; this one has " +
                           std::to_string(cells.size()) + " bytes"};
    }
    if (cells.size() > static_cast<std::size_t>(ScreenBytes)) {
        throw PictureError{"the picture has " + std::to_string(cells.size() / RowBytes) +
                           " rows; a screen shows 25"};
    }
    ScreenImage image;
    for (int cell = 0; cell < ScreenCells; ++cell) {
        image.Bytes[cell * 2] = ' ';
        image.Bytes[cell * 2 + 1] = 0x07;
    }
    std::memcpy(image.Bytes, cells.data(), cells.size());
    return image;
}
