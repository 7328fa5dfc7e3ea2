// The tool's PNG files against libpng: what it writes libpng reads back
// dot for dot, and it reads what libpng writes with every filter.
#include "Png.h"
#include "ScreenshotError.h"
#include "ScreenshotFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <png.h>
#include <string>
#include <vector>

namespace {

// A picture with every colour and varied rows, so that each filter has
// something to predict.
RgbImage SampleImage() {
    ScreenImage image;
    for (int cell = 0; cell < ScreenCells; ++cell) {
        image.Bytes[cell * 2] = Byte(cell * 13 + cell / 80);
        image.Bytes[cell * 2 + 1] = Byte(cell * 7);
    }
    return RenderScreen(image, BiosPalette(), ScreenshotFont());
}

RgbImage ReadWithLibpng(const std::string& png) {
    png_image reader;
    std::memset(&reader, 0, sizeof reader);
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) {
        ADD_FAILURE() << "libpng: " << reader.message;
        return {};
    }
    reader.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.Width = int(reader.width);
    image.Height = int(reader.height);
    image.Dots.resize(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, image.Dots.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << reader.message;
    }
    return image;
}

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// libpng's own choice of filter for each row among all five.
std::string WriteWithLibpngAllFilters(const RgbImage& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write";
        return {};
    }
    png_set_write_fn(png, &out, AppendToString, nullptr);
    png_set_IHDR(png, info, png_uint_32(image.Width), png_uint_32(image.Height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    // Small IDAT chunks, so that the image data comes in many of them.
    png_set_compression_buffer_size(png, 4096);
    png_write_info(png, info);
    for (int y = 0; y < image.Height; ++y) {
        png_write_row(png, &image.Dots[std::size_t(y * image.Width * 3)]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void ExpectSameImage(const RgbImage& read, const RgbImage& image) {
    EXPECT_EQ(read.Width, image.Width);
    EXPECT_EQ(read.Height, image.Height);
    EXPECT_TRUE(read.Dots == image.Dots);
}

TEST(PngTest, LibpngReadsWhatIsWritten) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    RgbImage image = SampleImage();
    ExpectSameImage(ReadWithLibpng(EncodePng(image)), image);
}

TEST(PngTest, ReadsWhatLibpngWritesWithEveryFilter) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    RgbImage image = SampleImage();
    ExpectSameImage(DecodePng(WriteWithLibpngAllFilters(image)), image);
}

TEST(PngTest, RefusesWhatItCannotRead) {
    SKIP_WITHOUT_SCREENSHOT_FONT();
    std::string good = EncodePng(SampleImage());
    std::string damaged = good;
    damaged[damaged.size() / 2] ^= 0x55;
    std::string grey = good;
    grey[8 + 8 + 9] = 0; // colour type: greyscale
    const std::pair<std::string, std::string> cases[] = {
        {"GIF89a", "not a PNG file"},
        {good.substr(0, good.size() / 2), "PNG cut short"},
        {damaged, "PNG image data damaged"},
        {grey, "only 8-bit RGB PNGs without interlacing are read"},
    };
    ExpectRefusals([](const std::string& bytes) { DecodePng(bytes); }, cases);
}

} // namespace
