// show-picture: puts one picture on the terminal, the way the program shows
// it, and waits for a key.
#include "console/Console.h"
#include "picture/PictureError.h"
#include "picture/PictureFiles.h"
#include "screens/Pictures.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* Usage = "usage: show-picture intro|form|closing|PICTURE-FILE\n";

const ScreenImage* BuiltInPicture(const char* name) {
    if (std::strcmp(name, "intro") == 0) {
        return &IntroScreen;
    }
    if (std::strcmp(name, "form") == 0) {
        return &FormScreen;
    }
    if (std::strcmp(name, "closing") == 0) {
        return &ClosingScreen;
    }
    return nullptr;
}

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
        std::fputs(Usage, stderr);
        return 2;
    }
    static ScreenImage loaded;
    const ScreenImage* image = BuiltInPicture(argv[1]);
    if (image == nullptr) {
        try {
            loaded = LoadPicture(argv[1]);
        } catch (const PictureError& error) {
            std::fprintf(stderr, "show-picture: %s\n", error.Message.c_str());
            return 1;
        }
        image = &loaded;
    }
    ShowUntilKey(*image);
}
