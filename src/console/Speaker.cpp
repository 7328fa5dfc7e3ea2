#include "console/Console.h"
#include "console/Machine.h"

void ToneOn(int hertz) {
    MachineToneOn(hertz);
}
void ToneOff() {
    MachineToneOff();
}

void PauseMs(int milliseconds) {
    MachinePresent();
    MachineSleepUntil(MachineNow() + std::int64_t(milliseconds) * 1000000, false);
}
