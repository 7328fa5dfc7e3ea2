// The emulated PC's state as a machine sees it: video mode, cursor, the VGA
// colour registers and retrace clock, and the BIOS key queue that a machine
// fills. The program itself reaches all of this through Console.h only.
#pragma once

#include "console/AttributeController.h"
#include "console/Types.h"

#include <cstdint>

// --- Video -------------------------------------------------------------------

extern int VideoMode;
// Sets the cursor as the machine found it, without the range rule.
void PlaceCursor(int column, int row);
// Every cell a space in light grey on black: the screen at power-on.
void BlankScreen(Byte (&cells)[ScreenBytes]);
// PutChar without the break check: for text the machine itself puts on the
// screen (the run-time error report).
void WriteConsoleChar(Byte code);

// DAC registers, 6-bit components.
extern Palette DacRegisters;
// Loads the VGA BIOS's mode-3 palette.
void LoadDefaultPalette();
bool InterruptsEnabled();

// 28.322 MHz dot clock, 900 x 449 dots a frame: 70.087 Hz, 14.268 ms.
constexpr std::int64_t FrameNs = 14268060;
// Lines 412-413 of 449: the retrace starts 412/449 into a frame.
constexpr std::int64_t RetraceStartNs = FrameNs * 412 / 449;
constexpr std::int64_t RetraceLengthNs = FrameNs * 2 / 449;
// Frame number at a MachineNow time (frame k's retrace lies inside frame k).
std::int64_t FrameAt(std::int64_t now);
bool InRetraceAt(std::int64_t now);
// The first time after `now` at which the retrace bit changes.
std::int64_t NextRetraceEdgeAfter(std::int64_t now);

// --- Keyboard ------------------------------------------------------------------

// A BIOS key: a character code, or code 0 with a scan code (an extended
// key). Code 0 with scan 0 is a lone 0.
struct KeyStroke {
    Byte Code;
    Byte Scan;
    std::int64_t Arrival;
};

constexpr int KeyQueueCapacity = 16384;
int KeyQueueRoom();
int KeysQueued();
void QueueKey(KeyStroke key);
// Ctrl+Break: sets the break flag and queues a key of its own.
void PressBreak();
bool BreakPending();
// A break pressed while the machine was ending the program, after its last
// check: echoed (^C) on the screen as any break is, and true; the machine
// then ends with 255.
bool ActOnLateBreak();
