// A machine with the real POSIX files and standard output, and no display:
// enough for the application file writer to run against real failures.
#include "console/Machine.h"
#include "console/terminal/PosixFiles.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

void MachineStart() {}
std::int64_t MachineNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
void MachineSleepUntil(std::int64_t deadline, bool) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - MachineNow()));
}
void MachinePresent() {}
void MachinePaletteBurst() {}
void MachineToneOn(int) {}
void MachineToneOff() {}
void MachineBell() {}

int MachineCreateFile(const char* name) {
    return PosixCreateFile(name);
}
int MachineWriteFile(int handle, const Byte* bytes, int count) {
    return PosixWriteFile(handle, bytes, count);
}
int MachineCloseFile(int handle) {
    return PosixCloseFile(handle);
}

void MachineWriteStdout(const char* bytes, int count) {
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, static_cast<size_t>(count));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        count -= static_cast<int>(written);
    }
}

// The tests run the writer in a child process; its exit is the child's.
void MachineExit(int status) {
    _exit(status);
}
