#include "fader/Fader.h"

#include "console/Console.h"

Palette WorkingPalette;
Palette SavedPalette;

namespace {

constexpr int FadeSteps = 64;

void StepTowardBlack() {
    for (Byte& component : WorkingPalette.Bytes) {
        if (component > 0) {
            --component;
        }
    }
}

void StepTowardSaved() {
    for (int i = 0; i < PaletteBytes; ++i) {
        if (WorkingPalette.Bytes[i] < SavedPalette.Bytes[i]) {
            ++WorkingPalette.Bytes[i];
        }
    }
}

} // namespace

void ReadPalette(Palette& palette) {
    OutPort(PortDacReadIndex, 0);
    for (Byte& component : palette.Bytes) {
        component = InPort(PortDacData);
    }
}

void WritePalette(const Palette& palette) {
    while (InPort(PortInputStatus) & StatusRetrace) {
    }
    while (!(InPort(PortInputStatus) & StatusRetrace)) {
    }
    DisableInterrupts();
    OutPort(PortDacWriteIndex, 0);
    for (Byte component : palette.Bytes) {
        OutPort(PortDacData, component);
    }
    EnableInterrupts();
}

void FadeOut() {
    SetCursorShape(CursorHidden);
    ReadPalette(WorkingPalette);
    ReadPalette(SavedPalette);
    for (int step = 0; step < FadeSteps; ++step) {
        StepTowardBlack();
        WritePalette(WorkingPalette);
    }
    SetCursorShape(CursorNormal);
}

void FadeIn() {
    SetCursorShape(CursorHidden);
    WritePalette(WorkingPalette);
    for (int step = 0; step < FadeSteps; ++step) {
        StepTowardSaved();
        WritePalette(WorkingPalette);
    }
    WritePalette(SavedPalette);
    SetCursorShape(CursorNormal);
}
