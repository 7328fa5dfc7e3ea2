/*
 * Matches the name exactly against three built-in screens first; any other string goes to
 * LoadPicture as a path.
 */
#include "picture/NamedPicture.h"

#include "picture/PictureFiles.h"
#include "screens/Pictures.h"

ScreenImage LoadNamedPicture(const std::string& name) {
    if (name == "intro") {
        return IntroScreen;
    }
    if (name == "form") {
        return FormScreen;
    }
    if (name == "closing") {
        return ClosingScreen;
    }
    return LoadPicture(name);
}
