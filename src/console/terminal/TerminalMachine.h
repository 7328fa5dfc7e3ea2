// What the terminal machine's files share: the terminal as the program
// found it and took it. The machine's parts, each in a file of its own:
//   TerminalWait     the one wait, for bytes, room to write, signals, time
//   OutputStream     every byte to the terminal, in order, with the pace
//   ScreenOnTerminal the emulated screen on the terminal, frame by frame
//   TerminalSession  the run's start, the terminal given back, the exit
//   JobControl       the signals acted on: stops, continues, resizes, hangup
//   Input            the terminal's bytes into keys and answers
//   ErrorReportEcho  standard output, and the report on the screen
#pragma once

#include "console/terminal/ColourMapping.h"
#include "console/terminal/KeyboardModes.h"
#include "console/terminal/TerminalModes.h"
#include "console/terminal/TerminalPalette.h"

struct TerminalTaken {
    ColourMode Colours = ColourMode::Ansi16;
    KeyboardModes Keyboard;
    // The modes as the terminal had them when the program took it.
    FoundModes Found;
    // Its own palette, as found and as tried.
    TerminalPalette Palette;
};
extern TerminalTaken TheTerminal;

// What the emergency restore writes, again after the end modes changed.
void PrepareEmergencyEndModes();
