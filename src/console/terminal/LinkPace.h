// How far behind the terminal is, and whether the next frame may go. Each
// frame the machine sends is framed by status questions (ESC [ 5 n); the
// terminal answers each (ESC [ 0 n) once it has taken in everything before
// it, so the answers tell how much output is still on its way, how long a
// round trip takes and how fast the link delivers.
//
// What the answers tell is read only in ways that a relay which passes
// output on in lumps (an ssh client that gets a 16 KB packet at a time)
// or answers in bunches cannot fool: the answers of one read are one
// arrival; delivery is measured over stretches of at least a round trip
// and a few KB, while the link was kept busy; the round trip is the least
// seen since the start, so that a standing queue never becomes the base;
// and a trip longer than that (less its own frame's time) is a queue
// somewhere on the way, the sign to hold frames. Each write costs the link
// more than its bytes (the packet it goes in: TCP/IP's headers, ssh's
// length, padding and MAC), which for a frame of a hundred bytes is as much
// again: that cost a write is measured too, from stretches of many small
// writes that kept the link busy, and counted with every write.
//
// From those the machine paces its frames: no more is left unanswered than
// the link carries in the least round trip (at the rate measured; before
// that, a window that starts small and grows while answers come back
// without a queue), and one frame more; a frame that comes due while that
// is out, or while a queue shows, is held, and the one that goes shows the
// screen of its own moment. A terminal on this machine is asked now and
// then only, to notice should that change, and never has a frame held.
#pragma once

#include <cstdint>

// A terminal that has not answered the first question within this answers
// none: every frame goes, as before there were questions.
constexpr std::int64_t SilentTerminalNs = 1'000'000'000;
// A round trip shorter than this is a terminal on this machine: it is asked
// now and then only, to notice should that change.
constexpr std::int64_t LocalRoundTripNs = 2'000'000;
constexpr std::int64_t LocalQuestionIntervalNs = 100'000'000;
// Before the answers tell anything of the link, this much may be
// outstanding: small frames (the cursor, a key's echo) go at once on any
// link, the first answer or not; it is also the least the window shrinks to.
constexpr std::int64_t InitialWindowBytes = 4096;
// A stretch of delivery tells the rate only when it carried at least this
// much: a few frames of a fade in 256 colours, or one in 24-bit colour, so
// that one read's worth more or less is a small part of it.
constexpr std::int64_t RateSampleBytes = 4096;
// A frame on an idle link tells the rate from its own time on the link
// when it is at least this much larger than the clean trip it is measured
// against: half of RateSampleBytes, as that time is the frame's alone,
// with no read's worth more or less in it (the first frame of a fade in
// 24-bit colour is as large).
constexpr std::int64_t IdleFrameSampleBytes = 2048;
// A stretch of a round trip or more tells the cost of a write when it had
// at least this many: a fade's frames in the terminal's palette, a hundred
// bytes each, of which a quarter second makes as many over the slowest
// links, so that the cost is known early in a fade; over a stretch that
// long a read's worth more or less is a small part of it.
constexpr std::int64_t WriteCostSampleWrites = 8;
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

constexpr int PaceQuestionCapacity = 128;
constexpr int PaceSampleCapacity = 8;

struct PaceQuestion {
    std::int64_t SentAt;
    std::int64_t StreamEnd;  // bytes written to the terminal up to its end
    std::int64_t BatchEnd;   // writes up to and with its own
    std::int64_t FrameBytes; // written since the question before it
    std::int64_t WriteEnd;   // bytes written to the terminal up to the end of its write
    std::int64_t Ahead;      // unanswered when its batch was written
    bool EndsBatch;          // nothing after it in its batch
};

struct LinkPace {
    enum Stage { Listening, Pacing, Unpaced };
    Stage At = Listening;
    std::int64_t Written = 0;  // every byte written to the terminal
    std::int64_t Answered = 0; // the stream up to here is at the terminal
    std::int64_t Batches = 0;  // every write to the terminal
    std::int64_t AnsweredBatches = 0;
    std::int64_t AnsweredWriteEnd = 0; // the end of the write the latest answer was in
    std::int64_t LastQuestionEnd = 0;
    std::int64_t LastQuestionAt = 0;
    PaceQuestion Questions[PaceQuestionCapacity] = {};
    int First = 0;
    int Count = 0;
    // The answers of one read come with the same time: the read under way.
    std::int64_t ReadAt = 0;
    bool ReadEnded = true; // its end has been taken into account
    // The least and the longest round trip since the start; 0 before any.
    std::int64_t LeastTrip = 0;
    std::int64_t LongestTrip = 0;
    // The least trip that only the bytes before it made longer than the
    // link's round trip (see NoteCleanTrip).
    std::int64_t CleanTrip = 0;
    std::int64_t CleanTripBytes = 0; // its own bytes
    std::int64_t LastWriteAt = 0;
    // The fastest any frame was seen to get through, trip and all: less
    // than the link's rate, but known from the first answer of a frame.
    std::int64_t SureRate = 0;
    // The queue the latest read's last answer showed: its trip less the
    // least, less its own frame's time at the rate measured.
    std::int64_t Queue = 0;
    // The stretch of delivery under way, from the end of a read after which
    // more was still outstanding; StretchAt 0: none.
    std::int64_t StretchAt = 0;
    std::int64_t StretchFrom = 0;
    std::int64_t StretchFromBatches = 0;
    // The longest queue an answer showed during the stretch: a stretch in
    // which the answers queued was paced by the link, not by the program.
    std::int64_t StretchQueue = 0;
    // The latest rates measured over whole stretches (bytes/s).
    std::int64_t Rates[PaceSampleCapacity] = {};
    int RateCount = 0;
    // The fastest a frame on an idle link went (bytes/s; 0: none seen).
    std::int64_t FrameRate = 0;
    // The latest costs of a write beyond its bytes (ns), each from a stretch
    // of at least WriteCostSampleWrites writes that queued.
    std::int64_t WriteCosts[PaceSampleCapacity] = {};
    int WriteCostCount = 0;
    // The middle of them, which one stretch that a lump made look longer or
    // shorter does not move; 0 while none is known.
    std::int64_t WriteCostNs = 0;
    // When the link will have carried everything written, at the rate
    // measured; 0 while no rate is known.
    std::int64_t LinkFreeAt = 0;
    // What may be outstanding beside what the rate measured says the link
    // holds: grown while the answers come back without a queue.
    std::int64_t Window = InitialWindowBytes;
};

// The status question and the answer of a terminal that is ready.
constexpr const char* StatusQuestion = "\x1b[5n";
constexpr int StatusQuestionLength = 4;

// A batch of `bytes` has been written at `now`; `leadingEnd` and
// `trailingEnd` are where the questions in it end (offsets in the batch,
// -1 for none).
void NoteBatchWritten(LinkPace& pace, int bytes, int leadingEnd, int trailingEnd, std::int64_t now);
// The terminal has answered the oldest question outstanding; the answers
// taken in one read all come with that read's time.
void NoteStatusAnswer(LinkPace& pace, std::int64_t now);
// A terminal that stays silent at first is taken to answer nothing; an
// answer long overdue is given up on, so that the screen never freezes.
void NoteTimePassed(LinkPace& pace, std::int64_t now);
// When NoteTimePassed has something to do, or INT64_MAX. A held frame is
// otherwise let go by an answer, which the machine reads whenever it waits.
std::int64_t PaceDeadline(const LinkPace& pace);

bool FrameMayGo(const LinkPace& pace, std::int64_t now);
bool LeadingQuestionWanted(const LinkPace& pace);
bool TrailingQuestionWanted(const LinkPace& pace, std::int64_t now);
// The link measured is too slow for a fade's frames in 24-bit colour, and
// fast enough for them in the 256-colour set.
bool ApproximateStepsWanted(const LinkPace& pace);

// What may be outstanding before a frame goes: what the link carries in the
// least round trip at the rate measured, or the window grown so far if
// that is more.
std::int64_t WindowBytes(const LinkPace& pace);
std::int64_t DeliveryRate(const LinkPace& pace); // bytes per second, 0: not known
// What a write costs the link beyond its bytes (ns), 0 while not known.
std::int64_t WriteCost(const LinkPace& pace);
std::int64_t BaseRoundTrip(const LinkPace& pace); // the least since the start
bool AnswersOutstanding(const LinkPace& pace);
// The terminal answers from across a link, not from this machine: there a
// frame's every byte takes its time.
bool FramesCrossALink(const LinkPace& pace);
// The terminal answers status questions and another may be asked.
bool AnswersExpected(const LinkPace& pace);
// How long a program that ends at `now` waits for the answers still out,
// so that none reaches the shell after it: as long as the link, at the
// rate and round trips it has shown, takes to deliver what is outstanding
// and answer it, and some.
std::int64_t LastAnswerDeadline(const LinkPace& pace, std::int64_t now);
