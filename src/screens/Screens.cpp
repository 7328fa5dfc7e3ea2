#include "screens/Screens.h"

#include "console/Console.h"

#include <cstring>

const ScreenImage IntroScreen{};
const ScreenImage FormScreen{};
const ScreenImage ClosingScreen{};

void ShowScreen(const ScreenImage& image) { std::memcpy(TextScreen, image.Bytes, ScreenBytes); }
