// The PC speaker on a terminal: a tone cannot be held there, so it waits for
// the sleep after it, whose length is the tone's, and is then rung as the
// terminal's bell (on the Linux console at the tone's pitch and length).
#pragma once

#include <cstdint>

// Rings a tone still waiting, as long as it has lasted until `until`.
void RingPendingTone(std::int64_t until);
