// The .BIN form of a picture: the raw character/attribute pairs of an
// 80-column screen, as ANSI art editors load and save it.
#pragma once

#include "console/Types.h"

#include <string>
#include <string_view>

// Exactly the 4000 bytes of the image.
std::string WritePictureBin(const ScreenImage& image);

// Takes 80-column rows of character/attribute pairs. A SAUCE record at the
// end (with its comment block and end-of-file mark) is dropped, as editors
// append one; fewer than 25 rows are filled up with blanks, light grey on
// black. Throws PictureError for anything else.
ScreenImage ReadPictureBin(std::string_view bytes);
