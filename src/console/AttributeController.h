// The VGA attribute controller's mapping of the 16 text colours onto DAC
// entries, as the BIOS sets it for the text modes. A header of its own, so
// that code that turns DAC values into terminal colours needs nothing else
// of the console.
#pragma once

#include "console/Types.h"

constexpr Byte TextColourToDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
