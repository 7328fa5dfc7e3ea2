// What the terminal machine's files share: the terminal's colour mode, what
// it shows, and the batch of output being put together for it.
#pragma once

#include "console/terminal/ColourMapping.h"
#include "console/terminal/KeyDecoder.h"
#include "console/terminal/KeyboardModes.h"
#include "console/terminal/OutputBuffer.h"
#include "console/terminal/TerminalFrame.h"
#include "console/terminal/TerminalModes.h"

extern ColourMode TerminalColours;
extern KeyboardModes TerminalKeyboard;
// The modes as the terminal had them when the program took it.
extern FoundModes TerminalFound;
extern TerminalPicture ShownPicture;
extern OutputBuffer TerminalOutput;
// Standard output is this same terminal.
extern bool StdoutIsTerminal;

// The terminal is large enough for the 80 x 25 screen.
bool ScreenFits();
// TerminalOutput to the terminal in one write, and emptied.
void FlushOutput();
// The frame into TerminalOutput, without writing it.
void ComposeFrame(bool paletteStep = false);
// What the emergency restore writes, again after the end modes changed.
void PrepareEmergencyEndModes();
// The terminal has answered a question of the machine's.
void NoteTerminalAnswer(AnswerKind kind, std::int64_t arrival);
