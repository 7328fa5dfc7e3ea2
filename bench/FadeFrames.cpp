#include "FadeFrames.h"

#include "console/Console.h"
#include "console/scripted/ScriptedMachine.h"
#include "console/terminal/TerminalFrame.h"
#include "fader/Fader.h"
#include "screens/Pictures.h"

#include <cstring>

namespace {

const ScreenImage* FadedPicture = nullptr;

void FadeOverPicture() {
    StartConsole();
    ShowScreen(*FadedPicture);
    FadeOut();
    ShowScreen(*FadedPicture);
    FadeIn();
}

PictureFades FadesOf(const char* name, const ScreenImage& picture) {
    ResetScriptedMachine();
    FadedPicture = &picture;
    RunOnMachine(FadeOverPicture);

    PictureFades fades;
    fades.Name = name;
    fades.Start.Screen = picture;
    fades.Start.Dac = SavedPalette;
    fades.Start.CursorVisible = false;
    for (const PaletteBurstRecord& burst : PaletteBursts()) {
        FadeFrame frame;
        frame.Screen = burst.Screen;
        frame.Dac = burst.Dac;
        frame.CursorVisible = CursorShapeVisible(burst.CursorShape);
        fades.Frames.push_back(frame);
    }
    return fades;
}

} // namespace

std::vector<PictureFades> CollectPictureFades() {
    return {FadesOf("intro", IntroScreen), FadesOf("form", FormScreen),
            FadesOf("closing", ClosingScreen)};
}

FrameSource SourceOf(const FadeFrame& frame, ColourMode mode, bool paletteStep) {
    FrameSource source;
    source.Screen = frame.Screen.Bytes;
    source.Mode = mode;
    ResolveColours(source, frame.Dac);
    source.CursorColumn = 1;
    source.CursorRow = 1;
    source.CursorVisible = frame.CursorVisible;
    source.LastColumnWraps = true;
    source.PaletteStep = paletteStep;
    return source;
}
