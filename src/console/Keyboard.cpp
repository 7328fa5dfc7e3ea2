// The BIOS key queue and the pending extended code.
#include "console/Console.h"
#include "console/CoreState.h"
#include "console/Machine.h"
#include "console/MachineState.h"

#include <limits>

namespace {

KeyStroke Queue[KeyQueueCapacity];
int Head = 0;
int Count = 0;
Byte PendingScan = 0;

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

bool KeyWaiting() {
    return PendingScan != 0 || Count > 0;
}

void WaitForKey() {
    MachinePresent();
    while (!KeyWaiting()) {
        MachineSleepUntil(std::numeric_limits<std::int64_t>::max(), true);
    }
}

Byte TakeKeyCode() {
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
    return code;
}

void ClearKeyQueue() {
    Count = 0;
    PendingScan = 0;
}

void ResetKeyboardState() {
    Head = 0;
    Count = 0;
    PendingScan = 0;
}
