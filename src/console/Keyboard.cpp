// The BIOS key queue, the pending extended code and the break flag.
#include "console/Console.h"
#include "console/Machine.h"
#include "console/PcState.h"

#include <limits>

namespace {

KeyStroke Queue[KeyQueueCapacity];
int Head = 0;
int Count = 0;
Byte PendingScan = 0;
bool BreakFlag = false;

KeyStroke TakeKey() {
    KeyStroke key = Queue[Head];
    Head = (Head + 1) % KeyQueueCapacity;
    --Count;
    return key;
}

} // namespace

int KeyQueueRoom() {
    return KeyQueueCapacity - Count;
}
int KeysQueued() {
    return Count;
}

void QueueKey(KeyStroke key) {
    if (Count < KeyQueueCapacity) {
        Queue[(Head + Count) % KeyQueueCapacity] = key;
        ++Count;
    }
}

void PressBreak() {
    BreakFlag = true;
    QueueKey({0, 0, MachineNow()});
}

bool BreakPending() {
    return BreakFlag;
}

bool KeyWaiting() {
    return PendingScan != 0 || Count > 0;
}

void WaitForKey() {
    MachinePresent();
    while (!KeyWaiting()) {
        MachineSleepUntil(std::numeric_limits<std::int64_t>::max(), true);
    }
}

Byte NextKeyCode() {
    Byte code;
    if (PendingScan != 0) {
        code = PendingScan;
        PendingScan = 0;
    } else {
        WaitForKey();
        KeyStroke key = TakeKey();
        code = key.Code;
        PendingScan = key.Code == 0 ? key.Scan : 0;
    }
    ActOnBreak();
    return code;
}

void ActOnBreak() {
    if (!BreakFlag) {
        return;
    }
    BreakFlag = false;
    Count = 0;
    PendingScan = 0;
    for (Byte code : {Byte('^'), Byte('C'), Byte(13), Byte(10)}) {
        WriteConsoleChar(code);
    }
    MachineExit(255);
}

void ResetKeyboardState() {
    Head = 0;
    Count = 0;
    PendingScan = 0;
    BreakFlag = false;
}
