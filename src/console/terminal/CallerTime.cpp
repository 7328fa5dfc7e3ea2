#include "console/terminal/CallerTime.h"

#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/TerminalChoice.h"
#include "console/terminal/TerminalWait.h"

namespace {

struct CallerClock {
    std::int64_t TimeUp = Forever;
    bool Pressed = false;
};

CallerClock Clock;

} // namespace

void StartCallerClock() {
    if (ChosenTerminal.TimeLeftNs >= 0) {
        Clock.TimeUp = MachineNow() + ChosenTerminal.TimeLeftNs;
    }
}

std::int64_t CallerTimeUp() {
    return Clock.Pressed ? Forever : Clock.TimeUp;
}

void ActOnCallerTime(std::int64_t now) {
    if (!Clock.Pressed && now >= Clock.TimeUp) {
        Clock.Pressed = true;
        PressBreak();
    }
}
