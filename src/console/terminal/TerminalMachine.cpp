// Placeholder machine until the terminal back end is written.
#include "console/Machine.h"

#include <chrono>
#include <cstdlib>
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
int MachineCreateFile(const char*) { return -5; }
int MachineWriteFile(int, const Byte*, int) { return 5; }
int MachineCloseFile(int) { return 5; }
void MachineWriteStdout(const char* bytes, int count) { (void)!write(1, bytes, count); }
void MachineExit(int status) { std::exit(status); }
