// A picture as C++ source: the constant ScreenImage the program is built with.
#pragma once

#include "console/Types.h"

#include <string>
#include <string_view>

// Defines `const ScreenImage <name>` (declared in screens/Pictures.h).
std::string WritePictureCpp(const ScreenImage& image, std::string_view name,
                            std::string_view sourceName);
