// A picture named on a tool's command line: one of the program's own
// (intro, form, closing), or a picture file.
#pragma once

#include "console/Types.h"

#include <string>

constexpr const char* PictureArgument = "intro|form|closing|PICTURE-FILE";

// Throws PictureError when a file cannot be loaded.
ScreenImage LoadNamedPicture(const std::string& name);
