// show-picture: puts one picture on the terminal, the way the program shows
// it, and waits for a key.
#include "console/Console.h"
#include "picture/NamedPicture.h"
#include "picture/PictureError.h"
#include "screens/Pictures.h"

#include <cstdio>
#include <string>

namespace {

const std::string Usage = std::string("usage: show-picture ") + PictureArgument + "\n";

void ShowUntilKey(const ScreenImage& image) {
    StartConsole();
    SetCursorShape(CursorHidden);
    ShowScreen(image);
    if (NextKeyCode() == 0) {
        NextKeyCode();
    }
    SetCursorShape(CursorNormal);
    SetForeground(7);
    SetBackground(0);
    MoveCursor(1, ScreenRows);
    ExitProgram(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs(Usage.c_str(), stderr);
        return 2;
    }
    static ScreenImage image;
    try {
        image = LoadNamedPicture(argv[1]);
    } catch (const PictureError& error) {
        std::fprintf(stderr, "show-picture: %s\n", error.Message.c_str());
        return 1;
    }
    ShowUntilKey(image);
}
