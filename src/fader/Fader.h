// Palette fades through the VGA colour registers, one step per retrace.
#pragma once

#include "console/Types.h"

extern Palette WorkingPalette;
extern Palette SavedPalette;

void ReadPalette(Palette& palette);
void WritePalette(const Palette& palette);
// 64 steps to black, one palette write each.
void FadeOut();
// From black back to SavedPalette: 66 palette writes.
void FadeIn();
