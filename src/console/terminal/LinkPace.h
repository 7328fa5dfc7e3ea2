// How far behind the terminal is, and whether the next frame may go. Each
// frame the machine sends is framed by status questions (ESC [ 5 n); the
// terminal answers each (ESC [ 0 n) once it has taken in everything before
// it, so the answers tell how much output is still on its way, how long a
// round trip takes and how fast the link delivers: the bytes between the
// two questions of a frame over the time between their answers.
//
// From those the machine paces its frames: the next goes when the link
// will have carried the last one, and never is more left unanswered than
// about a round trip's worth of the link. A frame that comes due before
// that is held, and the one that goes shows the screen of its own moment.
// A terminal on this machine is asked now and then only, to notice should
// that change.
#pragma once

#include <cstdint>

// A terminal that has not answered the first question within this answers
// none: every frame goes, as before there were questions.
constexpr std::int64_t SilentTerminalNs = 1'000'000'000;
// A round trip shorter than this is a terminal on this machine: it is asked
// now and then only, to notice should that change.
constexpr std::int64_t LocalRoundTripNs = 2'000'000;
constexpr std::int64_t LocalQuestionIntervalNs = 100'000'000;
// Two answers closer together than this tell only that the link is at
// least this fast.
constexpr std::int64_t ShortestRateIntervalNs = 2'000'000;
// A frame may go this much before the link is reckoned free, as frames
// come due only with the retrace.
constexpr std::int64_t PaceLeadNs = 7'000'000;
// Beyond the round trip's worth, this much may be outstanding while the
// rate is not known for certain: a large frame and some.
constexpr std::int64_t WindowSlackBytes = 8192;
// Before the answers tell anything of the link, this much may be
// outstanding: small frames (the cursor, a key's echo) go at once on any
// link, the first answer or not.
constexpr std::int64_t InitialWindowBytes = 4096;
// A fade's frame in 24-bit colour is up to about this large. Where the link
// takes longer than ExactStepLimitNs for one, it cannot keep up with a fade
// (a frame every retrace) in those colours, and the frames in the middle of
// a fade go in the 256-colour set, in which far fewer cells change a step.
// Where it takes longer than ApproximateStepLimitNs, a fade (0.9 s) has room
// for a frame or two either way, and the change of colours would only add
// a repaint of its own: there every frame is exact.
constexpr std::int64_t LargeFadeFrameBytes = 8192;
constexpr std::int64_t ExactStepLimitNs = 100'000'000;
constexpr std::int64_t ApproximateStepLimitNs = 500'000'000;
// Only the samples of at least this many bytes tell a link slow: the
// answers around fewer come as far apart as the terminal's and this
// program's own delays make them.
constexpr std::int64_t SlownessEvidenceBytes = 2048;

constexpr int PaceQuestionCapacity = 128;
constexpr int PaceSampleCapacity = 16;

struct PaceQuestion {
    std::int64_t SentAt;
    std::int64_t StreamEnd;  // bytes written to the terminal up to its end
    std::int64_t FrameBytes; // written since the question before it
};

struct PaceTrip {
    std::int64_t Whole; // from the question to its answer
    std::int64_t Base;  // the same without the question's own frame going out
};

struct LinkPace {
    enum Stage { Listening, Pacing, Unpaced };
    Stage At = Listening;
    std::int64_t Written = 0;  // every byte written to the terminal
    std::int64_t Answered = 0; // the stream up to here is at the terminal
    std::int64_t LastQuestionEnd = 0;
    std::int64_t LastQuestionAt = 0;
    std::int64_t LastAnswerAt = 0;
    // When the link will have carried everything written, at the rate
    // measured; 0 while no rate is known.
    std::int64_t LinkFreeAt = 0;
    PaceQuestion Questions[PaceQuestionCapacity] = {};
    int First = 0;
    int Count = 0;
    // The latest samples of the delivery rate (bytes/s) and round trip.
    std::int64_t Rates[PaceSampleCapacity] = {};
    int RateCount = 0;
    // Of those, the samples of SlownessEvidenceBytes or more.
    std::int64_t LargeFrameRates[PaceSampleCapacity] = {};
    int LargeFrameRateCount = 0;
    PaceTrip Trips[PaceSampleCapacity] = {};
    int TripCount = 0;
};

// The status question and the answer of a terminal that is ready.
constexpr const char* StatusQuestion = "\x1b[5n";
constexpr int StatusQuestionLength = 4;

// A batch of `bytes` has been written at `now`; `leadingEnd` and
// `trailingEnd` are where the questions in it end (offsets in the batch,
// -1 for none).
void NoteBatchWritten(LinkPace& pace, int bytes, int leadingEnd, int trailingEnd, std::int64_t now);
// The terminal has answered the oldest question outstanding.
void NoteStatusAnswer(LinkPace& pace, std::int64_t now);
// A terminal that stays silent at first is taken to answer nothing; an
// answer long overdue is given up on, so that the screen never freezes.
void NoteTimePassed(LinkPace& pace, std::int64_t now);
// When NoteTimePassed has something to do, or INT64_MAX.
std::int64_t PaceDeadline(const LinkPace& pace);

bool FrameMayGo(const LinkPace& pace, std::int64_t now);
bool LeadingQuestionWanted(const LinkPace& pace);
bool TrailingQuestionWanted(const LinkPace& pace, std::int64_t now);
// The link measured is too slow for a fade's frames in 24-bit colour, and
// fast enough for them in the 256-colour set.
bool ApproximateStepsWanted(const LinkPace& pace);

// What the link carries in one round trip as the answers show it (a
// round trip without the time a frame's own bytes take), 0 while they show
// nothing yet.
std::int64_t WindowBytes(const LinkPace& pace);
std::int64_t DeliveryRate(const LinkPace& pace); // bytes per second, 0: not known
std::int64_t BaseRoundTrip(const LinkPace& pace);
bool AnswersOutstanding(const LinkPace& pace);
// The terminal answers status questions and another may be asked.
bool AnswersExpected(const LinkPace& pace);
// How long a program that ends at `now` waits for the answers still out,
// so that none reaches the shell after it: bounded by the round trips seen.
std::int64_t LastAnswerDeadline(const LinkPace& pace, std::int64_t now);
