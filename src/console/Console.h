// The services the program asks of its PC: text screen and cursor, keyboard,
// speaker, the VGA colour registers and retrace bit, the cursor shape, text
// files with DOS error numbers, and the end of the process.
//
// Two machines stand behind this header, picked when linking: the terminal
// the program runs in, and a scripted machine for the tests.
#pragma once

#include "console/Types.h"

// --- Start-up ---------------------------------------------------------------

// Brings the machine up; a video mode other than 0-3 or 7 is replaced by
// mode 3 (screen cleared). The current attribute becomes the one under the
// cursor, blink cleared.
void StartConsole();

// --- Text screen ------------------------------------------------------------

// The cell memory the display shows, in ScreenImage layout.
extern Byte TextScreen[ScreenBytes];

// 1-based; a position off the screen is ignored.
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();

// 7 bell, 8 back one column, 10 down a row (scrolls at row 25), 13 to
// column 1; any other code is stored with the current attribute and the
// cursor advances, wrapping and scrolling.
void PutChar(Byte code);

void SetForeground(int color);
void SetBackground(int color);
TextAttribute CurrentAttribute();

// --- Keyboard ---------------------------------------------------------------

// True when NextKeyCode would not wait (a pending extended code counts).
bool KeyWaiting();
// Sleeps until KeyWaiting() is true.
void WaitForKey();
// A character code, or 0 followed (on the next call) by a scan code.
Byte NextKeyCode();

constexpr Byte ScanHome = 71;
constexpr Byte ScanUp = 72;
constexpr Byte ScanLeft = 75;
constexpr Byte ScanRight = 77;
constexpr Byte ScanEnd = 79;
constexpr Byte ScanDown = 80;
constexpr Byte ScanInsert = 82;
constexpr Byte ScanDelete = 83;

// --- Speaker and time ---------------------------------------------------------

void ToneOn(int hertz);
void ToneOff();
void PauseMs(int milliseconds);

// --- Cursor shape (video service 10h, function 01h) ----------------------------

// High byte start scan line, bits 0-4 of the low byte end scan line.
void SetCursorShape(Word shape);
Word CursorShape();
constexpr Word CursorHidden = 0x0FA0;
constexpr Word CursorNormal = 0x0D0D;

// --- I/O ports and interrupts --------------------------------------------------

constexpr Word PortDacReadIndex = 0x3C7;
constexpr Word PortDacWriteIndex = 0x3C8;
constexpr Word PortDacData = 0x3C9;
constexpr Word PortInputStatus = 0x3DA;
constexpr Byte StatusRetrace = 0x08;

Byte InPort(Word port);
void OutPort(Word port, Byte value);
void DisableInterrupts();
void EnableInterrupts();

// --- Text files -------------------------------------------------------------------

constexpr int TextFileBufferSize = 128;

// A text file: output goes through its buffer, handed to the system when
// full and at the close.
struct TextFile {
    int Handle = -1;
    int Used = 0;
    Byte Buffer[TextFileBufferSize] = {};
};

// Each operation does nothing while an error is pending; a failure records
// its DOS error number, and CheckIo ends the program with the run-time error
// report when one is pending.
void RewriteFile(TextFile& file, const char* name);
void WriteText(TextFile& file, const Text& text);
void WriteChars(TextFile& file, std::string_view chars);
void WriteLineEnd(TextFile& file);
void CloseFile(TextFile& file);
void CheckIo(Word segment, Word offset);

// --- Ending ----------------------------------------------------------------------

// Ends the process; a pending break turns any status into 255.
[[noreturn]] void ExitProgram(int status);
