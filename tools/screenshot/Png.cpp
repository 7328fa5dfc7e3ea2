/*
 * Turns RGB images into PNG byte strings and back, leaving deflate and the CRC to zlib. Encoding
 * puts a filter byte before each row, packs the rows into one zlib stream and wraps header, stream
 * and end mark as chunks. Decoding walks the chunks, joins the compressed pieces, inflates them to
 * the exact size the header implies and undoes the row filters from the top down. Where decoding
 * meets data it cannot use, it throws ScreenshotError.
 */
#include "Png.h"

#include "ScreenshotError.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::string_view Signature = "\x89PNG\r\n\x1a\n";
constexpr int BytesPerDot = 3;
constexpr Byte ColourTypeRgb = 2;

void AppendBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(char(value >> shift & 0xFF));
    }
}

// Throws when fewer than four bytes remain, which is also how DecodePng stops on a file that runs
// out before IEND.
std::uint32_t Big32(std::string_view bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) {
        throw ScreenshotError{"PNG cut short"};
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Without the Byte cast a char of 80h or more could be negative, and its sign bits would
        // overwrite the higher bytes.
        value = value << 8 | Byte(bytes[offset + i]);
    }
    return value;
}

void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
    AppendBig32(out, std::uint32_t(data.size()));
    // The CRC covers type and data but not the length, so those two are joined first.
    std::string body(type);
    body.append(data);
    out.append(body);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    AppendBig32(out, std::uint32_t(crc));
}

std::size_t RowBytes(int width) {
    return std::size_t(width) * BytesPerDot;
}

// Picks the neighbour nearest to left + up - upLeft; ties go to left, then up, an order PNG fixes.
// With 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and up (20) wins.
int Paeth(int left, int up, int upLeft) {
    int estimate = left + up - upLeft;
    int toLeft = std::abs(estimate - left);
    int toUp = std::abs(estimate - up);
    int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) {
        return left;
    }
    return toUp <= toUpLeft ? up : upLeft;
}

// Undoes the filter of one row in place, given the row above (zeros for
// the first).
void Unfilter(Byte filter, Byte* row, const Byte* above, std::size_t length) {
    // Must run left to right: `left` has to be a byte already restored, one whole dot (three
    // bytes) back.
    for (std::size_t i = 0; i < length; ++i) {
        int left = i >= BytesPerDot ? row[i - BytesPerDot] : 0;
        int up = above[i];
        int upLeft = i >= BytesPerDot ? above[i - BytesPerDot] : 0;
        int predicted = 0;
        switch (filter) {
        case 0:
            break;
        case 1:
            predicted = left;
            break;
        case 2:
            predicted = up;
            break;
        case 3:
            predicted = (left + up) / 2;
            break;
        case 4:
            predicted = Paeth(left, up, upLeft);
            break;
        default:
            throw ScreenshotError{"PNG row with an unknown filter"};
        }
        // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
        row[i] = Byte(row[i] + predicted);
    }
}

std::string Inflate(std::string_view compressed, std::size_t expected) {
    std::string raw(expected, '\0');
    uLongf length = uLongf(expected);
    int result =
        uncompress(reinterpret_cast<Bytef*>(raw.data()), &length,
                   reinterpret_cast<const Bytef*>(compressed.data()), uLong(compressed.size()));
    // A stream that is too long makes uncompress fail; one that is too short shows only in
    // `length`.
    if (result != Z_OK || length != expected) {
        throw ScreenshotError{"PNG image data damaged"};
    }
    return raw;
}

} // namespace

std::string EncodePng(const RgbImage& image) {
    std::string raw;
    std::size_t rowBytes = RowBytes(image.Width);
    for (int y = 0; y < image.Height; ++y) {
        raw.push_back('\0'); // filter: none
        raw.append(reinterpret_cast<const char*>(&image.Dots[std::size_t(y) * rowBytes]), rowBytes);
    }
    // Room for the worst case; compress2 then sets the real length, to which the string is cut.
    uLongf packedLength = compressBound(uLong(raw.size()));
    std::string packed(packedLength, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
              reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), Z_BEST_COMPRESSION);
    packed.resize(packedLength);

    std::string header;
    AppendBig32(header, std::uint32_t(image.Width));
    AppendBig32(header, std::uint32_t(image.Height));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, filters, no interlace

    std::string png(Signature);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", "");
    return png;
}

RgbImage DecodePng(std::string_view png) {
    if (png.substr(0, Signature.size()) != Signature) {
        throw ScreenshotError{"not a PNG file"};
    }
    RgbImage image;
    std::string compressed;
    bool ended = false;
    for (std::size_t offset = Signature.size(); !ended;) {
        std::uint32_t length = Big32(png, offset);
        // The 12 bytes are length, type and CRC, four each, around the data.
        if (offset + 12 + length > png.size()) {
            throw ScreenshotError{"PNG cut short"};
        }
        std::string_view type = png.substr(offset + 4, 4);
        std::string_view data = png.substr(offset + 8, length);
        if (type == "IHDR") {
            if (length != 13 || data[8] != 8 || Byte(data[9]) != ColourTypeRgb || data[12] != 0) {
                throw ScreenshotError{"only 8-bit RGB PNGs without interlacing are read"};
            }
            image.Width = int(Big32(data, 0));
            image.Height = int(Big32(data, 4));
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks at any byte, so it is inflated
            // only once joined.
            compressed.append(data);
        } else if (type == "IEND") {
            ended = true;
        }
        offset += 12 + length;
    }
    // Also catches a missing IHDR, which leaves both sizes 0, and sizes that turn negative as int.
    // It has to precede the allocations below.
    if (image.Width <= 0 || image.Height <= 0 || image.Width > 16384 || image.Height > 16384) {
        throw ScreenshotError{"PNG without a usable size"};
    }
    std::size_t rowBytes = RowBytes(image.Width);
    std::string raw = Inflate(compressed, (rowBytes + 1) * std::size_t(image.Height));
    image.Dots.assign(rowBytes * std::size_t(image.Height), 0);
    std::vector<Byte> zeros(rowBytes, 0);
    // Top to bottom, because each row after the first is restored from the finished row above it.
    for (int y = 0; y < image.Height; ++y) {
        Byte* row = &image.Dots[std::size_t(y) * rowBytes];
        const Byte* source = reinterpret_cast<const Byte*>(&raw[std::size_t(y) * (rowBytes + 1)]);
        std::copy(source + 1, source + 1 + rowBytes, row);
        Unfilter(source[0], row, y == 0 ? zeros.data() : row - rowBytes, rowBytes);
    }
    return image;
}
