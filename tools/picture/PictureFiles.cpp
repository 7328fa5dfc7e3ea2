// Loading and saving picture files.
#include "picture/PictureFiles.h"

#include "picture/PictureBin.h"
#include "picture/PictureError.h"
#include "picture/PictureText.h"

#include <fstream>
#include <iterator>

bool IsBinName(std::string_view path) {
    // Shorter names are turned away first, since size() - 4 would wrap around and make substr
    // throw.
    if (path.size() < 4) {
        return false;
    }
    std::string_view suffix = path.substr(path.size() - 4);
    return suffix == ".bin" || suffix == ".BIN" || suffix == ".Bin";
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PictureError{path + ": cannot be read"};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a write that fails only at that point is seen by
    // the test below. A failed open leaves the stream in a failed state and ends there too.
    out.close();
    if (!out) {
        throw PictureError{path + ": cannot be written"};
    }
}

// The readers see only bytes, so the path is put in front of their messages here. ReadWholeFile
// stays outside the try because its own message already names the path.
ScreenImage LoadPicture(const std::string& path) {
    std::string bytes = ReadWholeFile(path);
    try {
        return IsBinName(path) ? ReadPictureBin(bytes) : ReadPictureText(bytes);
    } catch (const PictureError& error) {
        throw PictureError{path + ": " + error.Message};
    }
}
