// The application file's system calls on a POSIX system, with the system's
// errors turned into the numbers a DOS program would have seen.
#pragma once

#include "console/Types.h"

// A write past the file-size limit then fails like a full disk instead of
// ending the process with SIGXFSZ. PosixCreateFile calls it as well.
void IgnoreFileSizeSignal();

// Creates `name` as an ordinary file (0666 less the umask) or truncates the
// one there, following a symbolic link as the shell's > does; returns the
// handle, or a negative DOS error number. Never waits: a name that is not a
// regular file (a FIFO, a device, a socket) is refused as access denied (5)
// and left as it is.
int PosixCreateFile(const char* name);

// Stores all `count` bytes (riding out interruptions and short writes);
// returns 0, or a DOS error number (101 when the disk takes fewer bytes).
int PosixWriteFile(int handle, const Byte* bytes, int count);

// Waits until the file's bytes are on the disk (fsync), then closes it; the
// handle is closed whatever the result. Returns 0 or a DOS error number: the
// close's own, else that of the bytes that did not reach the disk.
int PosixCloseFile(int handle);
