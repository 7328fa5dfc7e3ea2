// What the screenshot tool throws when a font or an image cannot be read or
// written.
#pragma once

#include <string>

struct ScreenshotError {
    std::string Message;
};
