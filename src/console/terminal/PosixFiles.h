// The application file's system calls on a POSIX system, with the system's
// errors turned into the numbers a DOS program would have seen.
#pragma once

#include "console/Types.h"

// A write past the file-size limit then fails like a full disk instead of
// ending the process with SIGXFSZ. PosixCreateFile calls it as well.
void IgnoreFileSizeSignal();

// Creates `name` as an ordinary file (0666 less the umask) or truncates the
// one there; returns the handle, or a negative DOS error number.
int PosixCreateFile(const char* name);

// Stores all `count` bytes (riding out interruptions and short writes);
// returns 0, or a DOS error number (101 when the disk takes fewer bytes).
int PosixWriteFile(int handle, const Byte* bytes, int count);

// The handle is closed whatever the result; returns 0 or a DOS error number.
int PosixCloseFile(int handle);
