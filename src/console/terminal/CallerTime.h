// A door caller's time left, as the board's drop file gave it: when it runs
// out the run ends as the break key ends it (^C on the screen, status 255),
// from whatever wait the program is in.
#pragma once

#include <cstdint>

// The clock starts with the run (MachineStart).
void StartCallerClock();
// When the time is up, or Forever without a limit.
std::int64_t CallerTimeUp();
// Presses the break key once the time is up.
void ActOnCallerTime(std::int64_t now);
