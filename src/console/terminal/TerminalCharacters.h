// Which character set the terminal is spoken to in, chosen at the start and
// changed once if the terminal turns out to be a code page 437 one (CTerm,
// SyncTERM's emulation, known by its answer to the device attributes
// question).
#pragma once

#include "console/terminal/KeyDecoder.h"
#include "console/terminal/OutputBuffer.h"

// Into TheTerminal.Characters: --utf8 and --cp437 as asked; else code page
// 437 for a door and for the terminal types of BBS terminals (TERM ansi,
// ansi-bbs, pc3, scoansi, syncterm); else the locale's 8-bit set; else, as
// where the locale says UTF-8 or nothing, UTF-8.
void ChooseCharacterSet();

// The device attributes question (DA), after the start modes.
void AppendTerminalKindQuestion(OutputBuffer& out);
// Takes in an answer; CTerm's makes a run spoken in UTF-8 by default code
// page 437 and repaints the screen.
void HearTerminalKindAnswer(const DecodedKey& answer);
