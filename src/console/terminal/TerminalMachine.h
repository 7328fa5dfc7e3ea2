// What the terminal machine's files share: the terminal as the program
// found it and took it. The machine's parts, each in a file of its own:
//   TerminalWait     the one wait, for bytes, room to write, signals, time
//   OutputStream     every byte to the terminal, in order, with the pace
//   ScreenOnTerminal the emulated screen on the terminal, frame by frame
//   TerminalSession  the run's start, the terminal given back, the exit
//   JobControl       the signals acted on: stops, continues, resizes, hangup
//   Input            the terminal's bytes into keys and answers
//   ErrorReportEcho  standard output, and the report on the screen
//   TerminalCharacters the character set the terminal is spoken to in
//   CallerTime       a door caller's time left
#pragma once

#include "console/terminal/CharacterSet.h"
#include "console/terminal/ColourMapping.h"
#include "console/terminal/DirectColourQuestion.h"
#include "console/terminal/KeyboardModes.h"
#include "console/terminal/TerminalModes.h"
#include "console/terminal/TerminalPalette.h"

struct TerminalTaken {
    ColourMode Colours = ColourMode::Ansi16;
    // Whether it keeps 24-bit colour, asked where COLORTERM says nothing.
    DirectColourQuestion DirectColour;
    KeyboardModes Keyboard;
    // The modes as the terminal had them when the program took it.
    FoundModes Found;
    // Its own palette, as found and as tried.
    TerminalPalette Palette;
    TerminalCharacterSet Characters;
    // It answered as CTerm (SyncTERM): an 80 x 25 code page 437 terminal of
    // the BBSes, whose palette (OSC 4) repaints what it shows, and which
    // knows iCE colours (CSI ? 33 h, bright backgrounds instead of blink;
    // never asked for here, as the VGA is left in its blink mode).
    bool Cterm = false;
};
extern TerminalTaken TheTerminal;

// What the emergency restore writes, again after the end modes changed.
void PrepareEmergencyEndModes();
