// picture-tool: moves the program's pictures between their text form, the
// .BIN form of the ANSI art editors, and the C++ the program is built with.
#include "picture/PictureBin.h"
#include "picture/PictureCpp.h"
#include "picture/PictureError.h"
#include "picture/PictureFiles.h"
#include "picture/PictureText.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr const char* Usage = "usage: picture-tool export-bin PICTURE OUT.bin\n"
                              "       picture-tool import-bin IN.bin OUT-PICTURE\n"
                              "       picture-tool generate-cpp NAME PICTURE OUT.cpp\n"
                              "A PICTURE is the text form, or a .bin file.\n";

// The comment lines at the top of a text picture, kept when an import
// replaces it.
std::string LeadingComment(const std::string& path) {
    // The comment ends at the first line that does not start with '#', so a blank line ends it
    // too.
    std::string comment;
    // A missing file or a .bin has no comment to keep; the empty result makes ImportBin write its
    // default one.
    if (!std::filesystem::exists(path) || IsBinName(path)) {
        return comment;
    }
    std::string text = ReadWholeFile(path);
    std::size_t start = 0;
    while (start < text.size() && text[start] == '#') {
        std::size_t end = text.find('\n', start);
        // Without a final newline, end is npos and the length comes out far too large, but substr
        // stops at the end of the text.
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Takes off the "# " or "#" that WritePictureText puts back, so repeated imports do not
        // pile up marks.
        comment += line.substr(line.compare(0, 2, "# ") == 0 ? 2 : 1) + '\n';
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return comment;
}

// The old comment has to be read before WriteWholeFile truncates the picture. Loading comes first,
// so a bad input leaves the old picture as it was.
void ImportBin(const std::string& binPath, const std::string& picturePath) {
    ScreenImage image = LoadPicture(binPath);
    std::string comment = LeadingComment(picturePath);
    if (comment.empty()) {
        comment = "Brought in from " + std::filesystem::path(binPath).filename().string() +
                  " by picture-tool import-bin.";
    }
    WriteWholeFile(picturePath, WritePictureText(image, comment));
}

void GenerateCpp(const std::string& name, const std::string& picturePath,
                 const std::string& cppPath) {
    ScreenImage image = LoadPicture(picturePath);
    // Only the file name goes into the generated text, so the output does not depend on the
    // directory the picture was given in.
    std::string sourceName = std::filesystem::path(picturePath).filename().string();
    WriteWholeFile(cppPath, WritePictureCpp(image, name, sourceName));
}

} // namespace

// argc counts the program name, so a command with two arguments needs 4. The exit status is 2 for
// wrong usage, 1 for a PictureError and 0 for success.
int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "export-bin" && argc == 4) {
            // The picture is loaded and converted before the output is opened, so a failed load
            // does not touch an existing file.
            WriteWholeFile(argv[3], WritePictureBin(LoadPicture(argv[2])));
        } else if (command == "import-bin" && argc == 4) {
            ImportBin(argv[2], argv[3]);
        } else if (command == "generate-cpp" && argc == 5) {
            GenerateCpp(argv[2], argv[3], argv[4]);
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    } catch (const PictureError& error) {
        std::fprintf(stderr, "picture-tool: %s\n", error.Message.c_str());
        return 1;
    }
    return 0;
}
