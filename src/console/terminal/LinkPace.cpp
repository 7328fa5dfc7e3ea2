#include "console/terminal/LinkPace.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t NoDeadline = std::numeric_limits<std::int64_t>::max();
// An answer this much later than the longest round trip seen (and at least
// this long) is not coming.
constexpr std::int64_t OverdueFloorNs = 5'000'000'000;
constexpr std::int64_t ExitWaitCapNs = 5'000'000'000;
// An answer whose round trip is longer than the shortest seen by more than
// this (in per cent of it) has waited somewhere on the way.
constexpr std::int64_t LateTripPercent = 150;

template <typename Sample> void AddSample(Sample* samples, int& count, Sample value) {
    // Shifted down: the latest last, the oldest falls out.
    if (count == PaceSampleCapacity) {
        std::copy(samples + 1, samples + PaceSampleCapacity, samples);
        --count;
    }
    samples[count++] = value;
}

// The largest of `count` samples, 0 without any.
std::int64_t LargestSample(const std::int64_t* samples, int count) {
    return count == 0 ? 0 : *std::max_element(samples, samples + count);
}

bool IsLocal(const LinkPace& pace) {
    return pace.At == LinkPace::Pacing && BaseRoundTrip(pace) < LocalRoundTripNs;
}

std::int64_t LongestRoundTrip(const LinkPace& pace) {
    std::int64_t longest = 0;
    for (int i = 0; i < pace.TripCount; ++i) {
        longest = std::max(longest, pace.Trips[i].Whole);
    }
    return longest;
}

void AddQuestion(LinkPace& pace, std::int64_t streamEnd, std::int64_t now) {
    int slot = (pace.First + pace.Count) % PaceQuestionCapacity;
    pace.Questions[slot] = {now, streamEnd, streamEnd - pace.LastQuestionEnd};
    ++pace.Count;
    pace.LastQuestionEnd = streamEnd;
    pace.LastQuestionAt = now;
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
    return oldest + std::max(OverdueFloorNs, 4 * LongestRoundTrip(pace));
}

// The terminal had everything up to the answered question about half a
// round trip ago: the link is free no later than the rest takes from then.
// Keeps a rate that was measured too low at first from holding frames back.
void CorrectLinkFree(LinkPace& pace, std::int64_t now) {
    std::int64_t rate = DeliveryRate(pace);
    if (rate == 0) {
        return;
    }
    std::int64_t rest = (pace.Written - pace.Answered) * 1'000'000'000 / rate;
    pace.LinkFreeAt = std::min(pace.LinkFreeAt, now - BaseRoundTrip(pace) / 2 + rest);
}

// However the rate was measured, no more than about a round trip's worth
// is outstanding.
bool WithinCap(const LinkPace& pace) {
    return pace.LastQuestionEnd - pace.Answered < WindowBytes(pace) + WindowSlackBytes;
}

// `bytes` delivered in the `interval` between two answers, the second
// `trip` after its question went. Answers closer together than
// ShortestRateIntervalNs tell only that the link is at least that fast, and
// not even that when they come late, in a bunch after a stall (a relay that
// stops reading while its own output waits, as an ssh client does, passes
// them on all at once): such a sample counts only while answers come on
// time.
void NoteRateSample(LinkPace& pace, std::int64_t bytes, std::int64_t interval, std::int64_t trip) {
    bool bunched = interval < ShortestRateIntervalNs && pace.TripCount > 0 &&
                   trip > BaseRoundTrip(pace) * LateTripPercent / 100;
    if (bunched) {
        return;
    }
    std::int64_t rate = bytes * 1'000'000'000 / std::max(interval, ShortestRateIntervalNs);
    AddSample(pace.Rates, pace.RateCount, rate);
    if (bytes >= SlownessEvidenceBytes) {
        AddSample(pace.LargeFrameRates, pace.LargeFrameRateCount, rate);
    }
}

void ForgetOutstanding(LinkPace& pace) {
    pace.Count = 0;
    pace.Answered = pace.LastQuestionEnd;
}

} // namespace

void NoteBatchWritten(LinkPace& pace, int bytes, int leadingEnd, int trailingEnd,
                      std::int64_t now) {
    if (leadingEnd >= 0) {
        AddQuestion(pace, pace.Written + leadingEnd, now);
    }
    if (trailingEnd >= 0) {
        AddQuestion(pace, pace.Written + trailingEnd, now);
    }
    pace.Written += bytes;
    if (std::int64_t rate = DeliveryRate(pace)) {
        pace.LinkFreeAt =
            std::max(pace.LinkFreeAt, now) + std::int64_t(bytes) * 1'000'000'000 / rate;
    }
}

void NoteStatusAnswer(LinkPace& pace, std::int64_t now) {
    if (pace.Count == 0 || pace.At == LinkPace::Unpaced) {
        return; // a question given up on
    }
    PaceQuestion question = pace.Questions[pace.First];
    pace.First = (pace.First + 1) % PaceQuestionCapacity;
    --pace.Count;
    // On its way while the answer before it came: the bytes between the two
    // were delivered in the time between the answers.
    if (pace.LastAnswerAt > 0 && question.SentAt <= pace.LastAnswerAt) {
        NoteRateSample(pace, question.StreamEnd - pace.Answered, now - pace.LastAnswerAt,
                       now - question.SentAt);
    }
    std::int64_t trip = now - question.SentAt;
    std::int64_t rate = DeliveryRate(pace);
    std::int64_t ownFrame = rate > 0 ? question.FrameBytes * 1'000'000'000 / rate : 0;
    AddSample(pace.Trips, pace.TripCount,
              PaceTrip{trip, std::max<std::int64_t>(trip - ownFrame, 0)});
    pace.Answered = question.StreamEnd;
    pace.LastAnswerAt = now;
    pace.At = LinkPace::Pacing;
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
    if (overdue != NoDeadline && DeliveryRate(pace) > 0 && WithinCap(pace)) {
        return std::min(overdue, pace.LinkFreeAt - PaceLeadNs); // a held frame may go
    }
    return overdue;
}

// A terminal on this machine takes a frame as fast as it is written: the
// few answers it is asked for tell nothing of a rate worth holding for.
bool FrameMayGo(const LinkPace& pace, std::int64_t now) {
    if (pace.At == LinkPace::Unpaced || pace.Count == 0 || IsLocal(pace)) {
        return true;
    }
    if (DeliveryRate(pace) == 0) {
        return pace.LastQuestionEnd - pace.Answered < InitialWindowBytes;
    }
    return now >= pace.LinkFreeAt - PaceLeadNs && WithinCap(pace);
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
    std::int64_t rate = LargestSample(pace.LargeFrameRates, pace.LargeFrameRateCount);
    if (rate == 0) {
        return false;
    }
    std::int64_t largeFrameNs = LargeFadeFrameBytes * 1'000'000'000 / rate;
    return largeFrameNs > ExactStepLimitNs && largeFrameNs <= ApproximateStepLimitNs;
}

std::int64_t DeliveryRate(const LinkPace& pace) {
    return LargestSample(pace.Rates, pace.RateCount);
}

std::int64_t BaseRoundTrip(const LinkPace& pace) {
    if (pace.TripCount == 0) {
        return 0;
    }
    std::int64_t base = pace.Trips[0].Base;
    for (int i = 1; i < pace.TripCount; ++i) {
        base = std::min(base, pace.Trips[i].Base);
    }
    return base;
}

std::int64_t WindowBytes(const LinkPace& pace) {
    return DeliveryRate(pace) * BaseRoundTrip(pace) / 1'000'000'000;
}

bool AnswersOutstanding(const LinkPace& pace) {
    return pace.At != LinkPace::Unpaced && pace.Count > 0;
}

bool AnswersExpected(const LinkPace& pace) {
    return pace.At != LinkPace::Unpaced && pace.Count < PaceQuestionCapacity;
}

std::int64_t LastAnswerDeadline(const LinkPace& pace, std::int64_t now) {
    if (!AnswersOutstanding(pace)) {
        return now;
    }
    if (pace.At == LinkPace::Listening) {
        return pace.Questions[pace.First].SentAt + SilentTerminalNs;
    }
    return now + std::min(2 * LongestRoundTrip(pace) + 100'000'000, ExitWaitCapNs);
}
