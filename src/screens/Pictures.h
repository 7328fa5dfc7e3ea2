// The three full-screen pictures and how one is put on the screen.
#pragma once

#include "console/Types.h"

extern const ScreenImage IntroScreen;
extern const ScreenImage FormScreen;
extern const ScreenImage ClosingScreen;

// One plain copy into the text screen; cursor and attribute untouched.
void ShowScreen(const ScreenImage& image);
