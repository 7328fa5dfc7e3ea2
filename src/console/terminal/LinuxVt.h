// The Linux virtual console the terminal is, as the system describes it:
// sysfs for the kind of console, /dev/vcsaN for what it shows.
#pragma once

#include "console/Types.h"
#include "console/terminal/LinuxConsole.h"

// For the terminal open on `fd`; not on a virtual console, or where sysfs
// cannot be read, the facts say so.
LinuxConsoleFacts ReadLinuxConsoleFacts(int fd);
// The console's cells and cursor, when `fd` is a virtual console whose
// /dev/vcsaN this user may read; false, leaving both, otherwise.
bool ReadVirtualConsoleScreen(int fd, Byte (&screen)[ScreenBytes], int& cursorColumn,
                              int& cursorRow);
// The console's palette by ANSI colour number, when `fd` is a virtual
// console that answers GIO_CMAP: the colour map the console puts back on a
// reset (ESC ] R), which is what it shows unless a program has set entries
// of its own. False, leaving `palette`, otherwise.
bool ReadVirtualConsolePalette(int fd, ConsolePalette& palette);
