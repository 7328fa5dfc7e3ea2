// What the picture tools throw when a picture cannot be read or written.
#pragma once

#include <string>

struct PictureError {
    std::string Message;
};
