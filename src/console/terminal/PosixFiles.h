// The application file's system calls on a POSIX system, with the system's
// errors turned into the numbers a DOS program would have seen.
#pragma once

#include "console/Types.h"

// A write past the file-size limit then fails like a full disk instead of
// ending the process with SIGXFSZ. PosixCreateFile calls it as well.
void IgnoreFileSizeSignal();

// Creates the file that will be `name`, an ordinary file (0666 less the
// umask, or the permissions of the file it replaces), following a symbolic
// link as the shell's > does; returns the handle, or a negative DOS error
// number. It is written under a name of its own beside (`name`.new-PID) and
// takes `name` only at the close, once all of it is on the disk; where no
// such file can be made, `name` itself is truncated and written. Never
// waits: a name that is not a regular file (a FIFO, a device, a socket) is
// refused as access denied (5) and left as it is.
int PosixCreateFile(const char* name);

// Stores all `count` bytes (riding out interruptions and short writes);
// returns 0, or a DOS error number (101 when the disk takes fewer bytes).
// After a failure the file will not take the name: it is removed.
int PosixWriteFile(int handle, const Byte* bytes, int count);

// Waits until the file's bytes are on the disk (fsync), then closes it and
// gives it its name; the handle is closed whatever the result. Returns 0 or
// a DOS error number: the close's own, else that of the bytes that did not
// reach the disk, else the rename's; the old file then stays as it was.
int PosixCloseFile(int handle);
