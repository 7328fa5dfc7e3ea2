// Putting a picture on the screen. The pictures themselves are drawn in
// pictures/ and built into constant images by picture-tool.
#include "screens/Pictures.h"

#include "console/Console.h"

#include <cstring>

void ShowScreen(const ScreenImage& image) {
    std::memcpy(TextScreen, image.Bytes, ScreenBytes);
}
