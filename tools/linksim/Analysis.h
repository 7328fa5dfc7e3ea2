// What a relayed run looked like from the far end: the frames the program
// wrote and when each reached the user, how old the screen the user saw
// became, and when it settled.
#pragma once

#include "Relay.h"

#include <cstdint>
#include <vector>

struct ShownFrame {
    std::int64_t Written;     // its first bytes
    std::int64_t LastWritten; // its last bytes, read with it or soon after
    std::int64_t Arrived;     // when its last byte reached the far end; 0: never
    std::size_t Begin;
    std::size_t End;
};

// The frames that can be seen, written in [from, to): writes less than a
// millisecond apart make one frame, and so do all the writes of a frame
// opened for synchronised output until it is closed.
std::vector<ShownFrame> VisibleFrames(const RelayRecord& record, std::int64_t from,
                                      std::int64_t to);

// When the screen changes in the program, as offsets from the start of a
// stretch (the program's start, or a key reaching it): taken from a run over
// a local link, where every change is written as it happens.
struct ChangeSchedule {
    std::vector<std::int64_t> Offsets;
};

ChangeSchedule ScheduleOf(const std::vector<ShownFrame>& localFrames, std::int64_t stretchStart);

// The oldest the screen the user saw got within a stretch that began at
// `stretchStart` (in the program): just before each frame arrived, the time
// since the screen it replaced stopped being the program's (the first change
// after that frame was written, which the program may have held back).
// With `bitsPerSecond`, each age less the time the arriving frame's own
// bytes take at that rate: what no pace can take off.
std::int64_t OldestScreenNs(const std::vector<ShownFrame>& frames, std::int64_t stretchStart,
                            const ChangeSchedule& schedule, std::int64_t bitsPerSecond = 0);

// Whether the program drew in 24-bit colour: a 24-bit SGR among its output
// besides the question whether the terminal keeps such colours.
bool DrawsInDirectColour(const std::string& output);

// The arrival of the last visible bytes written before `before`.
std::int64_t LastVisibleArrival(const RelayRecord& record, std::int64_t before);
