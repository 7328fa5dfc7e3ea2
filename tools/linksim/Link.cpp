#include "Link.h"

#include <algorithm>

namespace {

// Slices carry at most a millisecond of the link's time, and never more
// than this: a fast link still delivers a large write in pieces.
constexpr std::size_t LargestSlice = 4096;

std::size_t SliceBytes(const LinkShape& shape) {
    if (shape.BitsPerSecond == 0) {
        return LargestSlice;
    }
    std::size_t perMs = std::size_t(shape.BitsPerSecond / 8000);
    return std::clamp<std::size_t>(perMs, 1, LargestSlice);
}

} // namespace

std::int64_t SerialisationNs(const LinkShape& shape, std::size_t bytes) {
    if (shape.BitsPerSecond == 0) {
        return 0;
    }
    return std::int64_t((__int128(bytes) * 8 * 1000000000) / shape.BitsPerSecond);
}

double SerialisationMs(const LinkShape& shape, double bytes) {
    return shape.BitsPerSecond == 0 ? 0 : bytes * 8 * 1000 / double(shape.BitsPerSecond);
}

double RoundTripMs(const LinkShape& shape) {
    return double(2 * shape.DelayNs) / 1e6;
}

void SendOverLink(Link& link, std::size_t count, std::int64_t now) {
    std::size_t slice = SliceBytes(link.Shape);
    std::int64_t start = std::max(now, link.BusyUntil);
    std::size_t done = 0;
    while (done < count) {
        std::size_t piece = std::min(slice, count - done);
        done += piece;
        // Exact over the whole write, so that rounding does not add up.
        std::int64_t gone = start + SerialisationNs(link.Shape, done);
        link.InFlight.push_back({gone + link.Shape.DelayNs, link.Sent + done});
    }
    link.Sent += count;
    link.BusyUntil = start + SerialisationNs(link.Shape, count);
}

std::int64_t NextArrival(const Link& link) {
    return link.InFlight.empty() ? NoTime : link.InFlight.front().Arrival;
}

bool TakeArrival(Link& link, std::int64_t now, LinkSlice& slice) {
    if (link.InFlight.empty() || link.InFlight.front().Arrival > now) {
        return false;
    }
    slice = link.InFlight.front();
    link.InFlight.pop_front();
    link.Arrived = slice.End;
    return true;
}

std::size_t BytesInFlight(const Link& link) {
    return link.Sent - link.Arrived;
}
