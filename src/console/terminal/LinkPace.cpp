#include "console/terminal/LinkPace.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t NoDeadline = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t SecondNs = 1'000'000'000;
// An answer this much later than the longest round trip seen (and at least
// this long) is not coming.
constexpr std::int64_t OverdueFloorNs = 5'000'000'000;
// Beyond the round trips and the drain, the exit waits this much for the
// terminal's own delays and this program's.
constexpr std::int64_t ExitWaitSlackNs = 100'000'000;

bool IsLocal(const LinkPace& pace) {
    return pace.At == LinkPace::Pacing && pace.LeastTrip < LocalRoundTripNs;
}

std::int64_t Outstanding(const LinkPace& pace) {
    return pace.LastQuestionEnd - pace.Answered;
}

// How long `bytes` take at the rate measured; 0 while none is.
std::int64_t TimeOnLink(const LinkPace& pace, std::int64_t bytes) {
    std::int64_t rate = DeliveryRate(pace);
    return rate > 0 ? bytes * SecondNs / rate : 0;
}

void AddQuestion(LinkPace& pace, std::int64_t streamEnd, std::int64_t ahead, std::int64_t now) {
    int slot = (pace.First + pace.Count) % PaceQuestionCapacity;
    pace.Questions[slot] = {now, streamEnd, streamEnd - pace.LastQuestionEnd, ahead};
    ++pace.Count;
    pace.LastQuestionEnd = streamEnd;
    pace.LastQuestionAt = now;
}

void AddRate(LinkPace& pace, std::int64_t rate) {
    // Shifted down: the latest last, the oldest falls out.
    if (pace.RateCount == PaceSampleCapacity) {
        std::copy(pace.Rates + 1, pace.Rates + PaceSampleCapacity, pace.Rates);
        --pace.RateCount;
    }
    pace.Rates[pace.RateCount++] = rate;
}

// When the oldest answer outstanding is given up on: a terminal silent
// from the start answers nothing; later, an answer long overdue is lost.
std::int64_t OverdueAt(const LinkPace& pace) {
    if (pace.Count == 0 || pace.At == LinkPace::Unpaced) {
        return NoDeadline;
    }
    std::int64_t oldest = pace.Questions[pace.First].SentAt;
    if (pace.At == LinkPace::Listening) {
        return oldest + SilentTerminalNs;
    }
    return oldest + std::max(OverdueFloorNs, 4 * pace.LongestTrip);
}

// The read under way is whole (the next has begun). Its end closes a
// stretch of delivery that lasted a least round trip and carried
// RateSampleBytes: the bytes answered over the time from the stretch's
// start, both at the end of a read, so that bytes handed on in a lump
// count over the time the lump took to come, not the moment it landed,
// and a round trip or more of it leaves one lump's error small. A read
// after which nothing was outstanding ends the stretch: the link may have
// stood idle after it, and that time is not the link's.
void EndRead(LinkPace& pace, bool drained) {
    if (pace.StretchAt > 0) {
        std::int64_t interval = pace.ReadAt - pace.StretchAt;
        std::int64_t bytes = pace.Answered - pace.StretchFrom;
        if (interval > 0 && interval >= pace.LeastTrip && bytes >= RateSampleBytes) {
            AddRate(pace, bytes * SecondNs / interval);
            pace.StretchAt = 0;
        }
    }
    if (drained) {
        pace.StretchAt = 0;
    } else if (pace.StretchAt == 0) {
        pace.StretchAt = pace.ReadAt;
        pace.StretchFrom = pace.Answered;
    }
}

// The queue an answer shows: its trip less the least round trip, and less
// the time its own frame takes on the link. A leading question's frame is
// at most a few bytes; a trailing one's is known only once the rate is, so
// until then only leading questions tell the queue.
bool NoteQueue(LinkPace& pace, const PaceQuestion& question, std::int64_t trip) {
    bool leading = question.FrameBytes <= StatusQuestionLength;
    if (!leading && DeliveryRate(pace) == 0) {
        return false;
    }
    std::int64_t own = leading ? 0 : TimeOnLink(pace, question.FrameBytes);
    pace.Queue = std::max<std::int64_t>(trip - pace.LeastTrip - own, 0);
    return true;
}

bool LittleQueue(const LinkPace& pace) {
    return pace.Queue * 4 <= pace.LeastTrip;
}

// Until a rate is measured the window grows by what each answer answered
// while the answers show (each its own) little queue, doubling each round
// trip, so that frames soon overlap and delivery can be measured. A queue
// of a quarter of the round trip says the window is past what the link
// holds: it halves, down to what the rate measured says the link holds.
void GrowWindow(LinkPace& pace, std::int64_t answered) {
    if (!LittleQueue(pace)) {
        pace.Window = std::max(pace.Window / 2, InitialWindowBytes);
    } else if (DeliveryRate(pace) == 0) {
        pace.Window += answered;
    }
}

// A frame that went onto an idle link (nothing was outstanding before it)
// took its trip less the least round trip to come through: its bytes over
// that time are its rate on the link. Not faster than the link: a lump it
// waited in, a queue elsewhere or a slow read only make the trip longer,
// and the least round trip, taken over small frames, is no more than
// this frame's own trip without its bytes.
void NoteIdleFrame(LinkPace& pace, const PaceQuestion& question, std::int64_t trip) {
    std::int64_t onLink = trip - pace.LeastTrip;
    if (question.Ahead == 0 && question.FrameBytes >= RateSampleBytes && onLink > 0) {
        AddRate(pace, question.FrameBytes * SecondNs / onLink);
    }
}

void ForgetOutstanding(LinkPace& pace) {
    pace.Count = 0;
    pace.Answered = pace.LastQuestionEnd;
    pace.StretchAt = 0;
}

} // namespace

void NoteBatchWritten(LinkPace& pace, int bytes, int leadingEnd, int trailingEnd,
                      std::int64_t now) {
    std::int64_t ahead = Outstanding(pace);
    if (leadingEnd >= 0) {
        AddQuestion(pace, pace.Written + leadingEnd, ahead, now);
    }
    if (trailingEnd >= 0) {
        AddQuestion(pace, pace.Written + trailingEnd, ahead, now);
    }
    pace.Written += bytes;
}

void NoteStatusAnswer(LinkPace& pace, std::int64_t now) {
    if (pace.Count == 0 || pace.At == LinkPace::Unpaced) {
        return; // a question given up on
    }
    PaceQuestion question = pace.Questions[pace.First];
    pace.First = (pace.First + 1) % PaceQuestionCapacity;
    --pace.Count;
    std::int64_t before = pace.Answered;
    if (now != pace.ReadAt) {
        if (!pace.ReadEnded) {
            EndRead(pace, false);
        }
        pace.ReadAt = now;
        pace.ReadEnded = false;
    }
    std::int64_t trip = now - question.SentAt;
    pace.LeastTrip = pace.LeastTrip == 0 ? trip : std::min(pace.LeastTrip, trip);
    pace.LongestTrip = std::max(pace.LongestTrip, trip);
    pace.Answered = question.StreamEnd;
    pace.At = LinkPace::Pacing;
    NoteIdleFrame(pace, question, trip);
    if (NoteQueue(pace, question, trip)) {
        GrowWindow(pace, pace.Answered - before);
    }
    if (pace.Count == 0) {
        EndRead(pace, true); // nothing after it: the stretch ends here
        pace.ReadEnded = true;
    }
}

void NoteTimePassed(LinkPace& pace, std::int64_t now) {
    if (now < OverdueAt(pace)) {
        return;
    }
    if (pace.At == LinkPace::Listening) {
        pace.At = LinkPace::Unpaced;
    }
    ForgetOutstanding(pace);
}

std::int64_t PaceDeadline(const LinkPace& pace) {
    return OverdueAt(pace);
}

// Nothing outstanding: a frame always goes. Otherwise it waits while the
// window is full, and while the latest answer showed a queue longer than
// the round trip itself: more is out than the link holds (a rate measured
// too high, or a buffer on the way that the answers could not see), and
// only an answer to everything outstanding ends that.
bool FrameMayGo(const LinkPace& pace, std::int64_t /*now*/) {
    if (pace.At == LinkPace::Unpaced || pace.Count == 0 || IsLocal(pace)) {
        return true;
    }
    if (pace.At == LinkPace::Pacing && pace.Queue > pace.LeastTrip) {
        return false;
    }
    return Outstanding(pace) < WindowBytes(pace);
}

bool LeadingQuestionWanted(const LinkPace& pace) {
    return pace.At != LinkPace::Unpaced && !IsLocal(pace) && pace.Count < PaceQuestionCapacity - 1;
}

// With every question's place taken (a fast link with a long delay), a
// frame goes without: the next question covers its bytes.
bool TrailingQuestionWanted(const LinkPace& pace, std::int64_t now) {
    if (pace.At == LinkPace::Unpaced || pace.Count == PaceQuestionCapacity) {
        return false;
    }
    if (IsLocal(pace)) {
        return pace.Count == 0 && now - pace.LastQuestionAt >= LocalQuestionIntervalNs;
    }
    return true;
}

bool ApproximateStepsWanted(const LinkPace& pace) {
    if (DeliveryRate(pace) == 0) {
        return false;
    }
    std::int64_t largeFrameNs = TimeOnLink(pace, LargeFadeFrameBytes);
    return largeFrameNs > ExactStepLimitNs && largeFrameNs <= ApproximateStepLimitNs;
}

// The largest of the latest stretches: each is a round trip or more of
// delivery, which a lump cannot make look much faster than it was, while
// one that the program left short of frames looks slower.
std::int64_t DeliveryRate(const LinkPace& pace) {
    return pace.RateCount == 0 ? 0 : *std::max_element(pace.Rates, pace.Rates + pace.RateCount);
}

std::int64_t BaseRoundTrip(const LinkPace& pace) {
    return pace.LeastTrip;
}

// A quarter more than the rate measured says the link holds: a rate
// measured while the window held frames back is the window's, not the
// link's, and would keep it where it is; with the quarter more, delivery
// can show a faster link, a quarter more each round trip, and where the
// link is full it makes a queue of a quarter of the round trip at most.
std::int64_t WindowBytes(const LinkPace& pace) {
    std::int64_t held = DeliveryRate(pace) * pace.LeastTrip / SecondNs;
    return std::max(pace.Window, held + held / 4);
}

bool AnswersOutstanding(const LinkPace& pace) {
    return pace.At != LinkPace::Unpaced && pace.Count > 0;
}

bool AnswersExpected(const LinkPace& pace) {
    return pace.At != LinkPace::Unpaced && pace.Count < PaceQuestionCapacity;
}

// Twice what the link has shown it takes: the longest round trip and the
// outstanding bytes at the rate measured.
std::int64_t LastAnswerDeadline(const LinkPace& pace, std::int64_t now) {
    if (!AnswersOutstanding(pace)) {
        return now;
    }
    if (pace.At == LinkPace::Listening) {
        return pace.Questions[pace.First].SentAt + SilentTerminalNs;
    }
    std::int64_t drain = TimeOnLink(pace, Outstanding(pace));
    return now + 2 * (pace.LongestTrip + drain) + ExitWaitSlackNs;
}
