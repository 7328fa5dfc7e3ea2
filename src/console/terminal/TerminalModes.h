// The modes the program asks of the terminal for its run and gives back at
// the end, and the cursor's looks.
#pragma once

#include "console/terminal/ColourMapping.h"
#include "console/terminal/OutputBuffer.h"

// ESC-prefixed Alt keys (the keyboard's other modes: KeyboardModes.h).
void AppendStartModes(OutputBuffer& out);
// Everything AppendStartModes and the run changed, back to the terminal's
// defaults: colours, modes, the Linux console's palette and bell, and the
// cursor shown in the terminal's own style; the Alt mode as it was found
// where the terminal saved it.
void AppendEndModes(OutputBuffer& out, ColourMode mode);
// A thin underline, as the VGA draws it.
void AppendCursorShown(OutputBuffer& out, ColourMode mode);
void AppendCursorHidden(OutputBuffer& out);
// Blank, in the terminal's default colours, cursor at the top left.
void AppendClearTerminal(OutputBuffer& out);
