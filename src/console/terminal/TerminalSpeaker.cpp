#include "console/terminal/TerminalSpeaker.h"

#include "console/Machine.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/OutputStream.h"
#include "console/terminal/TerminalMachine.h"

#include <algorithm>

namespace {

bool TonePending = false;
int ToneHertz = 0;
std::int64_t ToneStart = 0;

void Ring(int lengthMs) {
    if (IsLinuxConsole(TheTerminal.Colours)) {
        AppendBellTone(TerminalOutput, ToneHertz, std::clamp(lengthMs, 1, 2000));
    }
    AppendByte(TerminalOutput, '\a');
    FlushOutput();
    TonePending = false;
}

} // namespace

void RingPendingTone(std::int64_t until) {
    if (TonePending) {
        Ring(int(std::min<std::int64_t>((until - ToneStart) / 1000000, 2000)));
    }
}

void MachineToneOn(int hertz) {
    RingPendingTone(MachineNow());
    TonePending = true;
    ToneHertz = hertz;
    ToneStart = MachineNow();
}

void MachineToneOff() {
    RingPendingTone(MachineNow());
}

void MachineBell() {
    AppendByte(TerminalOutput, '\a');
    FlushOutput();
}
