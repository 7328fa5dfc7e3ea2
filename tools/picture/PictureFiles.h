// Pictures on disk: a name ending in ".bin" (any case) is the .BIN form,
// any other the text form.
#pragma once

#include "console/Types.h"

#include <string>
#include <string_view>

bool IsBinName(std::string_view path);

// Throw PictureError, naming the file.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view bytes);
ScreenImage LoadPicture(const std::string& path);
