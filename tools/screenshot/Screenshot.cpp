// screenshot: one picture as a PNG, the way a VGA in text mode shows it
// with its BIOS palette.
#include "CellFont.h"
#include "Png.h"
#include "Render.h"
#include "ScreenshotError.h"
#include "console/MachineState.h"
#include "picture/NamedPicture.h"
#include "picture/PictureError.h"
#include "picture/PictureFiles.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: screenshot [--font FONT.psf[.gz]] %s OUT.png\n"
                 "The font is an 8 x 16 PC Screen Font (%s unless given).\n",
                 PictureArgument, KORVID_SCREENSHOT_FONT);
}

} // namespace

// Returns 2 for wrong arguments, 1 after a caught picture or screenshot error, and 0 otherwise.
int main(int argc, char** argv) {
    std::string font = KORVID_SCREENSHOT_FONT;
    int first = 1;
    // The count is tested first, so argv[2] exists when it is read.
    if (argc >= 3 && std::strcmp(argv[1], "--font") == 0) {
        font = argv[2];
        first = 3;
    }
    // Exactly picture and output must remain: with --font, argc is 5 and first is 3.
    if (argc - first != 2) {
        PrintUsage();
        return 2;
    }
    try {
        ScreenImage image = LoadNamedPicture(argv[first]);
        // Has to come before RenderScreen, which takes its colours from DacRegisters.
        LoadDefaultPalette();
        RgbImage shot = RenderScreen(image, DacRegisters, LoadCellFont(font));
        // Font, rendering and encoding are done before the write begins, so a failure in them
        // leaves the output file untouched.
        WriteWholeFile(argv[first + 1], EncodePng(shot));
    } catch (const PictureError& error) {
        std::fprintf(stderr, "screenshot: %s\n", error.Message.c_str());
        return 1;
    } catch (const ScreenshotError& error) {
        std::fprintf(stderr, "screenshot: %s\n", error.Message.c_str());
        return 1;
    }
}
