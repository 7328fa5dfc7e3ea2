// The emulated screen on the terminal: what the terminal is taken to show,
// the frames that bring it up to date, and the frames the link's pace holds
// back until the terminal has caught up.
#pragma once

#include "console/terminal/ColourMapping.h"
#include "console/terminal/TerminalFrame.h"

extern TerminalPicture ShownPicture;

// The terminal is large enough for the 80 x 25 screen.
bool ScreenFits();
// The frame into TerminalOutput, without writing it.
void ComposeFrame(bool paletteStep = false);
// A frame now, or once the terminal has caught up. A palette step's frame
// leaves blank cells' colours for later.
void PresentFrame(bool paletteStep);
// The frame held back, if it may go now.
void SendHeldFrame();
// When the pace may let a frame held back go; Forever when none is held.
std::int64_t HeldFrameDeadline();
// The screen and the emulated cursor on the terminal now, whatever the
// pace: before the error report and on every way out. Only where the
// screen fits.
void PresentWhole();
// Everything again, after a resize or at start: the picture, or the notice
// that the window is too small.
void Redraw();
// Nothing the terminal shows is known any more (it was someone else's).
void ForgetShownScreen();
// The terminal's own palette is about to be given back: the frames from
// now on draw the cells in the colours they show, not in its entries,
// until the screen is forgotten.
void LeaveTerminalPalette();
// Every cell is to be drawn again (in a new character set), from a cursor
// not known: a frame is due even while the screen stands still.
void RepaintEverything();
// The terminal said it keeps 24-bit colour: from the next frame, due even
// while the screen stands still, the cells are drawn in it (all of them
// again, as after any change of colour mode), unless its own palette holds.
void UseDirectColour();
