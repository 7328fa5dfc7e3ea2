// One direction of a simulated network link: bytes go out one after another
// at a fixed rate and arrive a fixed delay after they have gone out. The link
// knows only how many bytes of its stream it has carried; the bytes
// themselves stay with whoever owns the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>

struct LinkShape {
    std::string Name = "local";
    std::int64_t BitsPerSecond = 0; // 0: no limit
    std::int64_t DelayNs = 0;       // each way
};

// The time `bytes` take to go out at the link's rate.
std::int64_t SerialisationNs(const LinkShape& shape, std::size_t bytes);
// The same in milliseconds for figures (0 for no limit), and the round trip.
double SerialisationMs(const LinkShape& shape, double bytes);
double RoundTripMs(const LinkShape& shape);

struct LinkSlice {
    std::int64_t Arrival;
    std::size_t End; // the stream offset up to which bytes have then arrived
};

struct Link {
    LinkShape Shape;
    std::int64_t BusyUntil = 0; // when the last byte handed to the link has gone out
    std::size_t Sent = 0;       // stream offset handed to the link so far
    std::size_t Arrived = 0;    // stream offset arrived so far
    std::deque<LinkSlice> InFlight;
};

constexpr std::int64_t NoTime = std::numeric_limits<std::int64_t>::max();

// `count` more bytes of the stream are handed to the link at `now`. They
// arrive in slices of about a millisecond of the link's time, so that a
// slow link delivers a large write gradually, as a real one does.
void SendOverLink(Link& link, std::size_t count, std::int64_t now);
// When the next slice arrives, or NoTime.
std::int64_t NextArrival(const Link& link);
// Takes the next slice if it has arrived by `now`.
bool TakeArrival(Link& link, std::int64_t now, LinkSlice& slice);
// Bytes handed over but not yet arrived.
std::size_t BytesInFlight(const Link& link);
