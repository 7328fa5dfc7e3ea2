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
// A retrace: a frame may go this much before the link is reckoned free,
// as frames come due only with the retrace.
constexpr std::int64_t PaceLeadNs = 14'268'000;
// A stretch that drained a backlog tells the rate when it lasted this long,
// should that be less than half a round trip: the answers that begin and
// end it are each read within a millisecond or two of their coming (the
// program waits on the terminal whenever it is not building a frame), and
// the link itself goes evenly, so that over 50 ms their unevenness is a
// few percent. At 256 kbit/s the cleared screen at the start (2 KB) takes
// 65 ms, a third of the round trip.
constexpr std::int64_t DrainedSampleNs = 50'000'000;

bool IsLocal(const LinkPace& pace) {
    return pace.At == LinkPace::Pacing && pace.LeastTrip < LocalRoundTripNs;
}

std::int64_t Outstanding(const LinkPace& pace) {
    return pace.LastQuestionEnd - pace.Answered;
}

// A queue of more than a quarter of the round trip: more is out than the
// link holds.
bool QueuedAQuarter(const LinkPace& pace, std::int64_t queue) {
    return queue * 4 > pace.LeastTrip;
}

// How long `bytes` take at the rate measured; 0 while none is.
std::int64_t TimeOnLink(const LinkPace& pace, std::int64_t bytes) {
    std::int64_t rate = DeliveryRate(pace);
    return rate > 0 ? bytes * SecondNs / rate : 0;
}

// How long `writes` writes of `bytes` in all take, each write's own cost
// and all.
std::int64_t TimeOnLink(const LinkPace& pace, std::int64_t bytes, std::int64_t writes) {
    return TimeOnLink(pace, bytes) + writes * WriteCost(pace);
}

std::int64_t WritesOutstanding(const LinkPace& pace) {
    return pace.Batches - pace.AnsweredBatches;
}

// What is outstanding, each write's cost counted as the bytes the link
// carries in that time, but for one frame. Once the rate is known, that
// frame is the largest outstanding: a round trip's worth and one frame
// may be out. A frame's answer comes only once its last byte is in, a
// round trip after the link carried it, so a frame larger than what the
// link carries in a round trip is outstanding whole while the link is
// free; counted whole, it would hold the next frame a round trip longer
// (LinkFreeSoon says when the link is free). Before a rate is known, no
// frame is left out: the window, grown as answers come back, holds frames
// then.
std::int64_t OutstandingBeyondAFrame(const LinkPace& pace) {
    std::int64_t rate = DeliveryRate(pace);
    std::int64_t cost =
        Outstanding(pace) + WritesOutstanding(pace) * WriteCost(pace) * rate / SecondNs;
    if (rate == 0 || pace.Count == 0) {
        return cost;
    }
    std::int64_t largest = 0;
    for (int i = 0; i < pace.Count; ++i) {
        largest =
            std::max(largest, pace.Questions[(pace.First + i) % PaceQuestionCapacity].FrameBytes);
    }
    return cost - largest;
}

void AddQuestion(LinkPace& pace, std::int64_t streamEnd, std::int64_t writeEnd, std::int64_t ahead,
                 bool endsBatch, std::int64_t now) {
    int slot = (pace.First + pace.Count) % PaceQuestionCapacity;
    pace.Questions[slot] = {now,      streamEnd, pace.Batches + 1, streamEnd - pace.LastQuestionEnd,
                            writeEnd, ahead,     endsBatch};
    ++pace.Count;
    pace.LastQuestionEnd = streamEnd;
    pace.LastQuestionAt = now;
}

// Shifted down: the latest last, the oldest falls out.
void AddSample(std::int64_t* samples, int& count, std::int64_t sample) {
    if (count == PaceSampleCapacity) {
        std::copy(samples + 1, samples + PaceSampleCapacity, samples);
        --count;
    }
    samples[count++] = sample;
}

// The middle of a few samples (an insertion sort of a copy).
std::int64_t MiddleOf(const std::int64_t* samples, int count) {
    std::int64_t sorted[PaceSampleCapacity];
    for (int i = 0; i < count; ++i) {
        int j = i;
        for (; j > 0 && sorted[j - 1] > samples[i]; --j) {
            sorted[j] = sorted[j - 1];
        }
        sorted[j] = samples[i];
    }
    return sorted[count / 2];
}

void AddRate(LinkPace& pace, std::int64_t rate) {
    AddSample(pace.Rates, pace.RateCount, rate);
}

// A stretch in which the answers queued was as long as the link took for
// its bytes and writes: what it took beyond its bytes at the rate measured
// is what its writes cost. A stretch in which nothing queued may have had
// the link idle between writes, which is the program's time, not theirs.
void NoteWriteCost(LinkPace& pace, std::int64_t interval, std::int64_t bytes, std::int64_t writes) {
    if (!QueuedAQuarter(pace, pace.StretchQueue)) {
        return;
    }
    std::int64_t beyond = std::max<std::int64_t>(interval - TimeOnLink(pace, bytes), 0);
    AddSample(pace.WriteCosts, pace.WriteCostCount, beyond / writes);
    pace.WriteCostNs = MiddleOf(pace.WriteCosts, pace.WriteCostCount);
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

// A stretch that ended with everything answered, all of whose bytes were
// written before it began: the link had them all from its start and was
// busy throughout, and no lump can have made its end look earlier (the
// last answer comes with the last byte). It tells the rate from fewer
// bytes and less time than a stretch of frames that kept coming: the
// bytes written at the start, before the first picture, over a slow link
// (the first frames of a picture then go at the link's pace, not a round
// trip apart). Half a round trip of it, or DrainedSampleNs, at least, so
// that the answers' own unevenness is a small part of it.
bool DrainedBacklog(const LinkPace& pace, bool drained, std::int64_t interval, std::int64_t bytes) {
    bool longEnough = 2 * interval >= pace.LeastTrip || interval >= DrainedSampleNs;
    return drained && pace.LastWriteAt <= pace.StretchAt && bytes >= IdleFrameSampleBytes &&
           longEnough && interval > 0;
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
        std::int64_t bytes = std::max<std::int64_t>(pace.Answered - pace.StretchFrom, 0);
        std::int64_t writes = pace.AnsweredBatches - pace.StretchFromBatches;
        bool whole = interval > 0 && interval >= pace.LeastTrip;
        // Only a stretch in which the answers queued had the link busy: in
        // one that the program's frames left idle between them, the bytes
        // over the time tell how fast the program wrote, and a link ten
        // times as fast would be held to that.
        bool linkBusy = QueuedAQuarter(pace, pace.StretchQueue);
        if ((whole && bytes >= RateSampleBytes && linkBusy) ||
            DrainedBacklog(pace, drained, interval, bytes)) {
            AddRate(pace, bytes * SecondNs / interval);
        }
        // Many small writes tell their cost long before they carry enough
        // bytes for a rate, and the sooner it is known the less queues.
        if (whole && DeliveryRate(pace) > 0 && writes >= WriteCostSampleWrites) {
            NoteWriteCost(pace, interval, bytes, writes);
        }
        if (whole && (bytes >= RateSampleBytes || writes >= WriteCostSampleWrites)) {
            pace.StretchAt = 0;
        }
    }
    if (drained) {
        pace.StretchAt = 0;
    } else if (pace.StretchAt == 0) {
        // From the end of the latest answer's write: a relay that packs a
        // write (an ssh server, in packets of a few KB) hands on a question
        // near its start only with the rest of its packet, which had come
        // by then and must not count as delivered in the stretch.
        pace.StretchAt = pace.ReadAt;
        pace.StretchFrom = pace.AnsweredWriteEnd;
        pace.StretchFromBatches = pace.AnsweredBatches;
        pace.StretchQueue = 0;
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
    std::int64_t own = leading ? 0 : TimeOnLink(pace, question.FrameBytes, 1);
    pace.Queue = std::max<std::int64_t>(trip - pace.LeastTrip - own, 0);
    pace.StretchQueue = std::max(pace.StretchQueue, pace.Queue);
    return true;
}

bool LittleQueue(const LinkPace& pace) {
    return !QueuedAQuarter(pace, pace.Queue);
}

// Until a rate is measured the window grows by what each answer answered
// while the answers show little queue (the latest that could tell it: a
// frame's leading question before a rate is known), doubling each round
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

// A trip that only its own bytes and those before it made longer than the
// link's round trip: a question that ended its batch, with nothing written
// after it until its answer came (a relay passes on a whole packet at
// once: a leading question comes with its frame, and bytes written right
// after a question may come with it). The least such trip, with the bytes
// it waited for, is the base an idle frame is measured against.
void NoteCleanTrip(LinkPace& pace, const PaceQuestion& question, std::int64_t trip) {
    bool clean = question.EndsBatch && pace.LastWriteAt <= question.SentAt;
    if (clean && (pace.CleanTrip == 0 || trip < pace.CleanTrip)) {
        pace.CleanTrip = trip;
        pace.CleanTripBytes = question.Ahead + question.FrameBytes;
    }
}

// A frame that went onto an idle link (nothing was outstanding before it)
// and the clean trip both took a round trip and their bytes' time on the
// link: the frame's bytes beyond the clean trip's over its trip beyond
// that are the link's rate. Not faster than the link: a lump it waited
// in, a queue elsewhere or a slow read only make the frame's trip longer.
// The first frame of a fade is such a frame, so that a long link is known
// from the fade's start.
void NoteIdleFrame(LinkPace& pace, const PaceQuestion& question, std::int64_t trip) {
    std::int64_t onLink = trip - pace.CleanTrip;
    std::int64_t bytes = question.FrameBytes - pace.CleanTripBytes;
    if (pace.CleanTrip > 0 && question.Ahead == 0 && bytes >= IdleFrameSampleBytes && onLink > 0) {
        std::int64_t rate = bytes * SecondNs / onLink;
        AddRate(pace, rate);
        pace.FrameRate = std::max(pace.FrameRate, rate);
    }
}

// The terminal had everything up to the answered question about half a
// round trip ago: the link is free no later than the rest, its writes'
// cost and all, takes from then. Keeps a rate measured too low from
// holding frames back.
void CorrectLinkFree(LinkPace& pace, std::int64_t now) {
    std::int64_t rest = TimeOnLink(pace, pace.Written - pace.Answered, WritesOutstanding(pace));
    pace.LinkFreeAt = std::min(pace.LinkFreeAt, now - pace.LeastTrip / 2 + rest);
}

// Once the rate is known, a frame goes no sooner than the link will have
// carried the frames before it (a retrace early, as frames come due only
// with the retrace): one sent sooner would only wait on the way, showing
// an older screen than one sent then.
bool LinkFreeSoon(const LinkPace& pace, std::int64_t now) {
    return DeliveryRate(pace) == 0 || now >= pace.LinkFreeAt - PaceLeadNs;
}

// The queue the latest answer showed, less what the link has carried of it
// since, is longer than the round trip itself.
std::int64_t QueueHeldUntil(const LinkPace& pace) {
    return pace.ReadAt + pace.Queue - pace.LeastTrip;
}

bool QueueHolds(const LinkPace& pace, std::int64_t now) {
    return pace.At == LinkPace::Pacing && now < QueueHeldUntil(pace);
}

void ForgetOutstanding(LinkPace& pace) {
    pace.Count = 0;
    pace.Answered = pace.LastQuestionEnd;
    pace.AnsweredBatches = pace.Batches;
    pace.StretchAt = 0;
}

} // namespace

void NoteBatchWritten(LinkPace& pace, int bytes, int leadingEnd, int trailingEnd,
                      std::int64_t now) {
    if (bytes == 0) {
        return; // a flush with nothing to write: no write, and no question
    }
    std::int64_t ahead = Outstanding(pace);
    std::int64_t writeEnd = pace.Written + bytes;
    if (leadingEnd >= 0) {
        AddQuestion(pace, pace.Written + leadingEnd, writeEnd, ahead, leadingEnd == bytes, now);
    }
    if (trailingEnd >= 0) {
        AddQuestion(pace, pace.Written + trailingEnd, writeEnd, ahead, trailingEnd == bytes, now);
    }
    pace.Written += bytes;
    ++pace.Batches;
    pace.LastWriteAt = now;
    if (DeliveryRate(pace) > 0) {
        pace.LinkFreeAt = std::max(pace.LinkFreeAt, now) + TimeOnLink(pace, bytes, 1);
    }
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
    NoteCleanTrip(pace, question, trip);
    pace.LongestTrip = std::max(pace.LongestTrip, trip);
    // Its frame's bytes went out after it was asked and had all arrived
    // when it was answered: the link delivers at least that fast.
    pace.SureRate =
        std::max(pace.SureRate, question.FrameBytes * SecondNs / std::max<std::int64_t>(trip, 1));
    pace.Answered = question.StreamEnd;
    pace.AnsweredBatches = question.BatchEnd;
    pace.AnsweredWriteEnd = question.WriteEnd;
    pace.At = LinkPace::Pacing;
    NoteIdleFrame(pace, question, trip);
    NoteQueue(pace, question, trip);
    GrowWindow(pace, pace.Answered - before);
    if (pace.Count == 0) {
        EndRead(pace, true); // nothing after it: the stretch ends here
        pace.ReadEnded = true;
        pace.Queue = 0; // everything is in: whatever queue there was is gone
    }
    CorrectLinkFree(pace, now);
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
    std::int64_t overdue = OverdueAt(pace);
    if (overdue != NoDeadline && DeliveryRate(pace) > 0 &&
        OutstandingBeyondAFrame(pace) < WindowBytes(pace)) {
        // a held frame may go
        return std::min(overdue, std::max(QueueHeldUntil(pace), pace.LinkFreeAt - PaceLeadNs));
    }
    return overdue;
}

// Nothing outstanding: a frame always goes. Otherwise it waits while the
// window is full, until the link is about free, and while the latest
// answer showed a queue longer than the round trip itself, less what the
// link has carried since: more is out than the link holds (a rate
// measured too high, or a buffer on the way that the answers could not
// see).
bool FrameMayGo(const LinkPace& pace, std::int64_t now) {
    if (pace.At == LinkPace::Unpaced || pace.Count == 0 || IsLocal(pace)) {
        return true;
    }
    if (QueueHolds(pace, now)) {
        return false;
    }
    return OutstandingBeyondAFrame(pace) < WindowBytes(pace) && LinkFreeSoon(pace, now);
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

// By the rate large frames on an idle link showed, or a stretch in which
// the answers queued: what a fade's frame takes is the question, and only
// those had the link busy (a stretch that the window cut short shows a link
// slower than it is, and counts for no rate).
bool ApproximateStepsWanted(const LinkPace& pace) {
    std::int64_t rate = std::max(pace.FrameRate, DeliveryRate(pace));
    if (rate == 0) {
        return false;
    }
    std::int64_t largeFrameNs = LargeFadeFrameBytes * SecondNs / rate;
    return largeFrameNs > ExactStepLimitNs && largeFrameNs <= ApproximateStepLimitNs;
}

// The largest of the latest samples: each is a round trip or more of busy
// delivery (or a backlog drained, or a frame on an idle link), which a lump
// cannot make look much faster than it was, while a window that held the
// frames back a little can make it look slower.
std::int64_t DeliveryRate(const LinkPace& pace) {
    return pace.RateCount == 0 ? 0 : *std::max_element(pace.Rates, pace.Rates + pace.RateCount);
}

std::int64_t WriteCost(const LinkPace& pace) {
    return pace.WriteCostNs;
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

bool FramesCrossALink(const LinkPace& pace) {
    return pace.At == LinkPace::Pacing && !IsLocal(pace);
}

bool AnswersExpected(const LinkPace& pace) {
    return pace.At != LinkPace::Unpaced && pace.Count < PaceQuestionCapacity;
}

// Twice what the link has shown it takes: the longest round trip and the
// outstanding bytes at the rate measured, or before one is, at the least
// the link has shown it delivers at (a wait longer than needed ends as
// soon as the answers are in).
std::int64_t LastAnswerDeadline(const LinkPace& pace, std::int64_t now) {
    if (!AnswersOutstanding(pace)) {
        return now;
    }
    if (pace.At == LinkPace::Listening) {
        return pace.Questions[pace.First].SentAt + SilentTerminalNs;
    }
    std::int64_t rate = DeliveryRate(pace) > 0 ? DeliveryRate(pace) : pace.SureRate;
    std::int64_t drain =
        rate > 0 ? Outstanding(pace) * SecondNs / rate + WritesOutstanding(pace) * WriteCost(pace)
                 : 0;
    if (DeliveryRate(pace) == 0) {
        drain = std::min(drain, OverdueFloorNs); // as an answer is given up on
    }
    return now + 2 * (pace.LongestTrip + drain) + ExitWaitSlackNs;
}
