// The pace of frames over links of several rates and delays, each link a
// small model here: bytes go out one after another at its rate, reach the
// terminal its delay later, and each question's answer comes back after
// the same delay. A fade is a frame due at every retrace; one that may not
// go is held and goes at the first moment it may, as the machine does.
#include "console/terminal/LinkPace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

namespace {

constexpr std::int64_t Ms = 1'000'000;
constexpr std::int64_t RetraceNs = 14'268'060;
constexpr std::int64_t Start = 1'000 * Ms;

struct SentFrame {
    std::int64_t Written;
    std::int64_t Arrived; // its last byte at the terminal
};

struct ModelLink {
    std::int64_t BytesPerSecond = 0; // 0: no limit
    std::int64_t DelayNs = 0;        // each way
    bool Answers = true;
    // The far end passes answers on only while no more than a pipe's worth
    // of output waits for the link (a relay that stops reading while its
    // own output waits, as an ssh client does when the terminal takes its
    // output slowly): they come in bunches.
    bool Bunched = false;
};

struct PacedRun {
    ModelLink Link;
    LinkPace Pace;
    std::int64_t BusyUntil = 0;
    std::deque<std::int64_t> AnswersDue;
    std::vector<SentFrame> Sent;
    int Questions = 0;
    int LeadingQuestions = 0;
    std::int64_t MostOutstanding = 0;

    std::int64_t Serialisation(std::int64_t bytes) const {
        return Link.BytesPerSecond == 0 ? 0 : bytes * 1'000'000'000 / Link.BytesPerSecond;
    }

    void Write(std::int64_t now, int frameBytes) {
        bool leading = LeadingQuestionWanted(Pace);
        bool trailing = TrailingQuestionWanted(Pace, now);
        int total = frameBytes + (leading ? StatusQuestionLength : 0) +
                    (trailing ? StatusQuestionLength : 0);
        NoteBatchWritten(Pace, total, leading ? StatusQuestionLength : -1, trailing ? total : -1,
                         now);
        std::int64_t start = std::max(now, BusyUntil);
        BusyUntil = start + Serialisation(total);
        if (Link.Answers && leading) {
            AnswersDue.push_back(start + Serialisation(StatusQuestionLength) + 2 * Link.DelayNs);
        }
        if (Link.Answers && trailing) {
            AnswersDue.push_back(BusyUntil + 2 * Link.DelayNs);
        }
        Questions += int(leading) + int(trailing);
        LeadingQuestions += int(leading);
        Sent.push_back({now, BusyUntil + Link.DelayNs});
        MostOutstanding = std::max(MostOutstanding, Pace.LastQuestionEnd - Pace.Answered);
    }

    // When the next answer reaches the program.
    std::int64_t NextAnswerAt() const {
        if (AnswersDue.empty()) {
            return std::numeric_limits<std::int64_t>::max();
        }
        constexpr std::int64_t PipeBytes = 4096;
        return Link.Bunched ? std::max(AnswersDue.front(), BusyUntil - Serialisation(PipeBytes))
                            : AnswersDue.front();
    }

    void AnswerUntil(std::int64_t now) {
        // Bunched answers come all at once, when the far end reads again.
        for (std::int64_t at = NextAnswerAt(); at <= now; at = NextAnswerAt()) {
            NoteStatusAnswer(Pace, Link.Bunched ? now : at);
            AnswersDue.pop_front();
        }
    }

    // `frames` frames of `frameBytes`, one due at each retrace from `from`;
    // the last one always goes, however long it is held. Returns when it did.
    std::int64_t Fade(std::int64_t from, int frames, int frameBytes) {
        bool held = false;
        int due = 0;
        std::int64_t now = from;
        std::int64_t lastTick = from + std::int64_t(frames - 1) * RetraceNs;
        while (due < frames || held) {
            std::int64_t tick = due < frames ? from + std::int64_t(due) * RetraceNs
                                             : std::numeric_limits<std::int64_t>::max();
            std::int64_t answer = NextAnswerAt();
            std::int64_t wake =
                std::min(tick, held ? std::max(now, std::min(answer, PaceDeadline(Pace))) : tick);
            now = std::max(now, wake);
            AnswerUntil(now);
            NoteTimePassed(Pace, now);
            if (now >= tick) {
                ++due;
                held = true;
            }
            if (held && FrameMayGo(Pace, now)) {
                Write(now, frameBytes);
                held = false;
            }
            if (held && answer == std::numeric_limits<std::int64_t>::max() &&
                PaceDeadline(Pace) == std::numeric_limits<std::int64_t>::max() && due == frames) {
                ADD_FAILURE() << "a held frame that nothing will let go";
                break;
            }
        }
        (void)lastTick;
        return now;
    }

    // The oldest the screen gets: before each frame arrives, the screen
    // shows the frame before, which went out of date at the retrace after
    // it was written.
    std::int64_t OldestScreen() const {
        std::int64_t oldest = 0;
        for (std::size_t i = 1; i < Sent.size(); ++i) {
            oldest = std::max(oldest, Sent[i].Arrived - (Sent[i - 1].Written + RetraceNs));
        }
        return oldest;
    }
};

// The first answer: a frame before the fades, as at start-up.
PacedRun Started(ModelLink link) {
    PacedRun run;
    run.Link = link;
    run.Write(Start, 30);
    run.AnswerUntil(Start + 2 * link.DelayNs + 10 * Ms);
    run.Sent.clear();
    return run;
}

struct LinkCase {
    const char* Name;
    ModelLink Link;
    int FrameBytes;
    std::int64_t OldestBoundNs;
    int LeastFrames; // of the two fades' 128
};

// Frames as large as those of the title picture's fades in 24-bit colour.
// The bounds: the goals, one round trip and 0.3 s (1.5 s on the slowest
// link), which leave room for the link's delay and twice a frame's time on
// it (the screen goes out of date while the next frame is on its way).
const LinkCase LinkCases[] = {
    {"Local", {0, 20'000}, 4800, 1 * Ms, 128},
    {"TenMegabitLongDelay", {1'250'000, 100 * Ms}, 4800, 300 * Ms, 100},
    {"TenMegabitVeryLongDelay", {1'250'000, 300 * Ms}, 4800, 900 * Ms, 64},
    {"TenMegabitSecondDelay", {1'250'000, 1000 * Ms}, 4800, 2300 * Ms, 64},
    {"OneMegabit", {125'000, 30 * Ms}, 4800, 360 * Ms, 20},
    {"Slow256k", {32'000, 100 * Ms}, 4800, 500 * Ms, 7},
    {"Slowest64k", {8'000, 150 * Ms}, 2400, 1800 * Ms, 4},
    // Smaller frames, as in the 256-colour set, whose answers come bunched.
    {"Slow256kBunchedAnswers", {32'000, 100 * Ms, true, true}, 1600, 500 * Ms, 7},
};

class LinkPaceOverLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkPaceOverLinks, KeepsTheScreenFreshAndTheLinkBusy) {
    const LinkCase& test = GetParam();
    PacedRun run = Started(test.Link);
    // The title's fade in, then the two fades to the form once the user has
    // read the title.
    std::int64_t title = run.Fade(Start + 1000 * Ms, 66, test.FrameBytes);
    run.Sent.clear();
    run.MostOutstanding = 0;
    std::int64_t from = title + 2 * test.Link.DelayNs + 3000 * Ms;
    std::int64_t end = run.Fade(from, 64, test.FrameBytes);
    end = run.Fade(end + RetraceNs, 64, test.FrameBytes);
    EXPECT_LE(run.OldestScreen(), test.OldestBoundNs);
    int frames = int(run.Sent.size());
    EXPECT_GE(frames, test.LeastFrames);
    // At least half of what the link could have carried in that time.
    if (test.Link.BytesPerSecond > 0) {
        double carriable =
            double(end - from) / 1e9 * double(test.Link.BytesPerSecond) / test.FrameBytes;
        EXPECT_GE(frames, std::min(128.0, carriable) / 2);
    }
    // Never more outstanding than about a round trip's worth and a frame.
    if (test.Link.BytesPerSecond > 0) {
        std::int64_t roundTrip = test.Link.BytesPerSecond * 2 * test.Link.DelayNs / 1'000'000'000;
        EXPECT_LE(run.MostOutstanding, roundTrip + WindowSlackBytes + test.FrameBytes + 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkPaceOverLinks, testing::ValuesIn(LinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST(LinkPaceTest, MeasuresTheRateAndRoundTripFromOneFrame) {
    PacedRun run = Started({32'000, 100 * Ms});
    run.Write(Start + 500 * Ms, 4800);
    run.AnswerUntil(Start + 2000 * Ms);
    EXPECT_NEAR(double(DeliveryRate(run.Pace)), 32'000, 320);
    EXPECT_NEAR(double(BaseRoundTrip(run.Pace)), double(200 * Ms), double(2 * Ms));
    EXPECT_NEAR(double(WindowBytes(run.Pace)), 6400, 100);
}

TEST(LinkPaceTest, AsksATerminalOnThisMachineOnlyNowAndThen) {
    PacedRun run = Started({0, 20'000});
    run.Fade(Start + 1000 * Ms, 70, 4800); // one second
    EXPECT_EQ(run.Sent.size(), 70u);
    EXPECT_EQ(run.LeadingQuestions, 1); // the first frame's, before any answer
    EXPECT_LE(run.Questions, 2 + 11);
}

TEST(LinkPaceTest, ASilentTerminalIsTreatedAsLocalAfterASecond) {
    PacedRun run = Started({0, 0, false});
    std::int64_t from = Start + 100 * Ms;
    run.Fade(from, 140, 4800); // two seconds
    EXPECT_EQ(run.Pace.At, LinkPace::Unpaced);
    // The first frame within what may go unasked, the rest held until the
    // second had passed, then every frame.
    ASSERT_GE(run.Sent.size(), 3u);
    EXPECT_EQ(run.Sent[0].Written, from);
    EXPECT_GE(run.Sent[1].Written, Start + SilentTerminalNs);
    EXPECT_LE(run.Sent[1].Written, Start + SilentTerminalNs + RetraceNs);
    EXPECT_GE(run.Sent.size(), 140u - 70u);
    int questions = run.Questions;
    run.Write(from + 3000 * Ms, 4800);
    EXPECT_EQ(run.Questions, questions);
    EXPECT_FALSE(AnswersOutstanding(run.Pace));
}

TEST(LinkPaceTest, AnAnswerLongOverdueIsGivenUpOn) {
    PacedRun run = Started({32'000, 100 * Ms});
    run.Link.Answers = false; // from now on answers are lost
    run.Write(Start + 500 * Ms, 4800);
    EXPECT_FALSE(FrameMayGo(run.Pace, Start + 600 * Ms));
    std::int64_t deadline = PaceDeadline(run.Pace);
    NoteTimePassed(run.Pace, Start + 500 * Ms + 5000 * Ms);
    EXPECT_TRUE(FrameMayGo(run.Pace, Start + 5500 * Ms));
    EXPECT_LE(deadline, Start + 5500 * Ms);
    EXPECT_EQ(run.Pace.At, LinkPace::Pacing);
}

TEST(LinkPaceTest, WaitsAtTheEndOnlyForAnswersOutAndNoLongerThanTheRoundTripsSay) {
    PacedRun run = Started({32'000, 100 * Ms});
    std::int64_t now = Start + 500 * Ms;
    EXPECT_EQ(LastAnswerDeadline(run.Pace, now), now);
    run.Write(now, 4800);
    ASSERT_TRUE(AnswersOutstanding(run.Pace));
    std::int64_t deadline = LastAnswerDeadline(run.Pace, now);
    // The answer is due after the frame has gone out and a round trip.
    std::int64_t due = run.AnswersDue.back();
    EXPECT_GE(deadline, due);
    EXPECT_LE(deadline, now + 2 * 400 * Ms + 100 * Ms);
    run.AnswerUntil(due);
    EXPECT_FALSE(AnswersOutstanding(run.Pace));
}

TEST(LinkPaceTest, AStrayAnswerChangesNothing) {
    LinkPace pace;
    NoteStatusAnswer(pace, Start);
    EXPECT_EQ(pace.At, LinkPace::Listening);
    EXPECT_EQ(pace.Count, 0);
    EXPECT_TRUE(FrameMayGo(pace, Start));
}

// A fade's steps go approximate only where the link, measured on a frame
// large enough to tell, takes longer than 0.1 s for a large frame (8192 B:
// 81920 B/s) and at most 0.5 s (16384 B/s).
TEST(LinkPaceTest, ApproximateStepsOnlyOverALinkTooSlowForAFadesFrames) {
    struct Case {
        const char* Name;
        ModelLink Link;
        int FrameBytes;
        bool Wanted;
    };
    const Case cases[] = {
        {"local", {0, 20'000}, 4800, false},
        {"10 Mbit/s", {1'250'000, 100 * Ms}, 4800, false},
        {"1 Mbit/s", {125'000, 30 * Ms}, 4800, false},
        {"just fast enough", {82'000, 30 * Ms}, 4800, false},
        {"just too slow", {80'000, 30 * Ms}, 4800, true},
        {"256 kbit/s", {32'000, 100 * Ms}, 4800, true},
        {"just fast enough to gain", {16'400, 100 * Ms}, 4800, true},
        {"too slow to gain", {16'300, 100 * Ms}, 4800, false},
        {"64 kbit/s", {8'000, 150 * Ms}, 4800, false},
        // Frames too small to tell.
        {"256 kbit/s, small frames", {32'000, 100 * Ms}, 2000, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        PacedRun run = Started(test.Link);
        EXPECT_FALSE(ApproximateStepsWanted(run.Pace)); // nothing known yet
        // Three frames 50 ms apart: over a long delay each one's leading
        // question is answered that long after the last frame's answer.
        for (int frame = 0; frame < 3; ++frame) {
            run.Write(Start + (500 + 50 * frame) * Ms, test.FrameBytes);
        }
        run.AnswerUntil(Start + 10'000 * Ms);
        EXPECT_EQ(ApproximateStepsWanted(run.Pace), test.Wanted);
    }
}

} // namespace
