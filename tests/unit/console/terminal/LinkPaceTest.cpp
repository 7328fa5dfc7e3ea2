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
    std::int64_t Arrived; // its last byte at the terminal; 0: not yet
    std::int64_t End;     // on a lumped link, its stream offset after it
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
    // The far end gets output only in whole packets of up to this many
    // bytes (0: as it goes out), packed of what has waited while the link
    // was busy: an ssh server's packets, which its client passes on only
    // once each has arrived whole. Once a backlog exists, output comes in
    // lumps and the answers in them all at once, in one read.
    std::int64_t LumpBytes = 0;
    // What each write costs the link beyond its bytes: the packet it goes
    // in (about 110 B behind ssh: TCP/IP's headers, ssh's length, padding
    // and MAC). Not on a lumped link, whose packets are large.
    std::int64_t WriteCostBytes = 0;
};

struct WrittenBytes {
    std::int64_t Time;
    std::int64_t End; // stream offset after them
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
    // For a lumped link: what has been written, what is packed, and the
    // questions' ends not yet packed.
    std::vector<WrittenBytes> Writes;
    std::int64_t StreamEnd = 0;
    std::int64_t Packed = 0;
    std::deque<std::int64_t> QuestionEnds;

    std::int64_t Serialisation(std::int64_t bytes) const {
        return Link.BytesPerSecond == 0 ? 0 : bytes * 1'000'000'000 / Link.BytesPerSecond;
    }

    // When the next packet is packed: once the link is free and something
    // waits.
    std::int64_t NextPacking() const {
        if (Packed == StreamEnd) {
            return std::numeric_limits<std::int64_t>::max();
        }
        auto first = std::find_if(Writes.begin(), Writes.end(),
                                  [this](const WrittenBytes& w) { return w.End > Packed; });
        return std::max(BusyUntil, first->Time);
    }

    // Packs every packet due by `now`: what was written by then, up to a
    // lump; each question in it is answered once the whole packet is there.
    void PackUntil(std::int64_t now) {
        for (std::int64_t at = NextPacking(); at <= now; at = NextPacking()) {
            std::int64_t end = Packed;
            for (const WrittenBytes& w : Writes) {
                if (w.Time <= at) {
                    end = w.End;
                }
            }
            end = std::min(end, Packed + Link.LumpBytes);
            BusyUntil = at + Serialisation(end - Packed);
            for (; !QuestionEnds.empty() && QuestionEnds.front() <= end; QuestionEnds.pop_front()) {
                if (Link.Answers) {
                    AnswersDue.push_back(BusyUntil + 2 * Link.DelayNs);
                }
            }
            Packed = end;
            // The frames whose last byte came in it.
            for (SentFrame& frame : Sent) {
                if (frame.Arrived == 0 && frame.End <= end) {
                    frame.Arrived = BusyUntil + Link.DelayNs;
                }
            }
        }
    }

    void WriteLumped(std::int64_t now, int total, int leadingEnd, int trailingEnd) {
        if (leadingEnd >= 0) {
            QuestionEnds.push_back(StreamEnd + leadingEnd);
        }
        if (trailingEnd >= 0) {
            QuestionEnds.push_back(StreamEnd + trailingEnd);
        }
        StreamEnd += total;
        Writes.push_back({now, StreamEnd});
        Sent.push_back({now, 0, StreamEnd});
    }

    void Write(std::int64_t now, int frameBytes) {
        bool leading = LeadingQuestionWanted(Pace);
        bool trailing = TrailingQuestionWanted(Pace, now);
        int total = frameBytes + (leading ? StatusQuestionLength : 0) +
                    (trailing ? StatusQuestionLength : 0);
        NoteBatchWritten(Pace, total, leading ? StatusQuestionLength : -1, trailing ? total : -1,
                         now);
        Questions += int(leading) + int(trailing);
        LeadingQuestions += int(leading);
        MostOutstanding = std::max(MostOutstanding, Pace.LastQuestionEnd - Pace.Answered);
        if (Link.LumpBytes > 0) {
            WriteLumped(now, total, leading ? StatusQuestionLength : -1, trailing ? total : -1);
            return;
        }
        std::int64_t start = std::max(now, BusyUntil);
        BusyUntil = start + Serialisation(total + Link.WriteCostBytes);
        if (Link.Answers && leading) {
            AnswersDue.push_back(start + Serialisation(StatusQuestionLength) + 2 * Link.DelayNs);
        }
        if (Link.Answers && trailing) {
            AnswersDue.push_back(BusyUntil + 2 * Link.DelayNs);
        }
        Sent.push_back({now, BusyUntil + Link.DelayNs, 0});
    }

    // When the next answer reaches the program (or, on a lumped link, the
    // next packet is packed, which may bring one).
    std::int64_t NextAnswerAt() const {
        std::int64_t packing =
            Link.LumpBytes > 0 ? NextPacking() : std::numeric_limits<std::int64_t>::max();
        return std::min(packing, NextAnswerDue());
    }

    void AnswerUntil(std::int64_t now) {
        if (Link.LumpBytes > 0) {
            PackUntil(now);
        }
        // Bunched answers come all at once, when the far end reads again.
        for (std::int64_t at = NextAnswerDue(); at <= now; at = NextAnswerDue()) {
            NoteStatusAnswer(Pace, Link.Bunched ? now : at);
            AnswersDue.pop_front();
        }
    }

    std::int64_t NextAnswerDue() const {
        if (AnswersDue.empty()) {
            return std::numeric_limits<std::int64_t>::max();
        }
        constexpr std::int64_t PipeBytes = 4096;
        return Link.Bunched ? std::max(AnswersDue.front(), BusyUntil - Serialisation(PipeBytes))
                            : AnswersDue.front();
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
// The bounds: the goals, one round trip and 0.3 s and the arriving frame's
// own time on the link (which no pace can take off), or less where the
// pace does better (1.5 s and a round trip on the slowest link).
const LinkCase LinkCases[] = {
    {"Local", {0, 20'000}, 4800, 1 * Ms, 128},
    {"TenMegabitLongDelay", {1'250'000, 100 * Ms}, 4800, 300 * Ms, 100},
    {"TenMegabitVeryLongDelay", {1'250'000, 300 * Ms}, 4800, 900 * Ms, 64},
    // Frames that leave such a link idle between them, whose answers never
    // queue: no rate is taken from them to hold the frames to their own pace.
    {"TenMegabitVeryLongDelaySmallFrames", {1'250'000, 300 * Ms}, 1300, 900 * Ms, 64},
    {"TenMegabitSecondDelay", {1'250'000, 1000 * Ms}, 4800, 2300 * Ms, 64},
    {"OneMegabit", {125'000, 30 * Ms}, 4800, 360 * Ms, 20},
    // A frame of 4800 B takes 0.15 s here: the screen may be that much older.
    {"Slow256k", {32'000, 100 * Ms}, 4800, 650 * Ms, 7},
    {"Slowest64k", {8'000, 150 * Ms}, 2400, 1800 * Ms, 4},
    // Smaller frames, as in the 256-colour set, whose answers come bunched.
    {"Slow256kBunchedAnswers", {32'000, 100 * Ms, true, true}, 1600, 500 * Ms, 7},
    // Behind ssh, whose packets of up to 16 KB arrive whole once a backlog
    // builds: the answers in one come in one read.
    {"OneMegabitLumped", {125'000, 30 * Ms, true, false, 16384}, 4800, 360 * Ms, 20},
    {"Slow256kLumped", {32'000, 100 * Ms, true, false, 16384}, 4800, 650 * Ms, 7},
    {"Slow256kLumpedSmallFrames", {32'000, 100 * Ms, true, false, 16384}, 1600, 500 * Ms, 7},
    {"Slowest64kLumped", {8'000, 150 * Ms, true, false, 16384}, 2400, 1800 * Ms, 4},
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
    run.AnswerUntil(end + 60'000 * Ms); // the last frames' arrival, on a lumped link
    EXPECT_LE(run.OldestScreen(), test.OldestBoundNs);
    int frames = int(run.Sent.size());
    EXPECT_GE(frames, test.LeastFrames);
    // At least half of what the link could have carried in that time.
    if (test.Link.BytesPerSecond > 0) {
        double carriable =
            double(end - from) / 1e9 * double(test.Link.BytesPerSecond) / test.FrameBytes;
        EXPECT_GE(frames, std::min(128.0, carriable) / 2);
    }
    // Never more outstanding than about a round trip's worth (a quarter
    // more, to probe, and a little for the rate's error; or the window to
    // start with), the frame whose answer is on its way while the link is
    // already free, and the next.
    if (test.Link.BytesPerSecond > 0) {
        std::int64_t roundTrip = test.Link.BytesPerSecond * 2 * test.Link.DelayNs / 1'000'000'000;
        EXPECT_LE(run.MostOutstanding,
                  std::max(roundTrip * 4 / 3, InitialWindowBytes) + 2 * test.FrameBytes + 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkPaceOverLinks, testing::ValuesIn(LinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                             return std::string(info.param.Name);
                         });

// Small frames over the slowest link behind ssh, each write costing the
// link as much again as its bytes (the packet it goes in): written faster
// than the link carries them, their answers show a queue, and the stretch
// tells what a write costs beyond its bytes; from then on the next frame
// waits for the link to have carried the last, its cost and all.
TEST(LinkPaceTest, LearnsWhatEachWriteCostsFromSmallFramesThatQueued) {
    constexpr std::int64_t Rate = 8'000;
    constexpr std::int64_t OneWay = 150 * Ms;
    constexpr std::int64_t WriteCostBytes = 110;
    auto onLink = [](std::int64_t bytes) { return bytes * 1'000'000'000 / Rate; };
    LinkPace pace;
    NoteBatchWritten(pace, 30, -1, 30, Start);
    NoteStatusAnswer(pace, Start + 2 * OneWay + onLink(30 + WriteCostBytes));
    std::int64_t title = Start + 1000 * Ms; // on an idle link: the rate
    NoteBatchWritten(pace, 4300, -1, 4300, title);
    NoteStatusAnswer(pace, title + 2 * OneWay + onLink(4300 + WriteCostBytes));
    ASSERT_NEAR(double(DeliveryRate(pace)), double(Rate), Rate * 0.05);
    EXPECT_EQ(WriteCost(pace), 0) << "nothing has told it yet";

    // Forty frames of 158 B written 14 ms apart, each taking 33.5 ms, and
    // their answers, in the order of their times.
    std::int64_t fade = title + 3000 * Ms;
    std::vector<std::pair<std::int64_t, int>> events; // when; 0: a write, 1: an answer
    std::int64_t busyUntil = fade;
    for (int frame = 0; frame < 40; ++frame) {
        std::int64_t written = fade + frame * 14 * Ms;
        std::int64_t start = std::max(busyUntil, written);
        busyUntil = start + onLink(158 + WriteCostBytes);
        events.push_back({written, 0});
        events.push_back({start + onLink(WriteCostBytes + 4) + 2 * OneWay, 1});
        events.push_back({busyUntil + 2 * OneWay, 1});
    }
    std::stable_sort(events.begin(), events.end());
    for (const auto& [at, answer] : events) {
        if (answer == 1) {
            NoteStatusAnswer(pace, at);
        } else {
            NoteBatchWritten(pace, 158, 4, 158, at);
        }
    }
    EXPECT_NEAR(double(WriteCost(pace)), double(onLink(WriteCostBytes)), double(4 * Ms));

    // Everything answered: the next frame goes, and the one after it only
    // once the link has carried it and its cost.
    std::int64_t now = busyUntil + 2 * OneWay + 100 * Ms;
    ASSERT_FALSE(AnswersOutstanding(pace));
    NoteBatchWritten(pace, 158, 4, 158, now);
    std::int64_t carried = onLink(158 + WriteCostBytes);
    EXPECT_FALSE(FrameMayGo(pace, now + carried / 2));
    EXPECT_TRUE(FrameMayGo(pace, now + carried));
}

// A frame that went onto an idle link tells the rate by its trip less the
// least round trip; the window is a quarter more than a round trip's worth.
TEST(LinkPaceTest, MeasuresTheRateAndRoundTripFromOneFrameOnAnIdleLink) {
    PacedRun run = Started({32'000, 100 * Ms});
    run.Write(Start + 500 * Ms, 4800);
    run.AnswerUntil(Start + 2000 * Ms);
    EXPECT_NEAR(double(DeliveryRate(run.Pace)), 32'000, 320);
    EXPECT_NEAR(double(BaseRoundTrip(run.Pace)), double(200 * Ms), double(2 * Ms));
    EXPECT_NEAR(double(WindowBytes(run.Pace)), 8000, 100);
}

// What the program writes at the start, before its first picture: the
// questions, a screen cleared cell by cell, the cursor hidden. Over a slow
// link behind ssh those bytes alone tell the rate, so that the picture's frames go
// as the link is free, the second before the first is answered: also
// frames larger than the link carries in a round trip, whose answers come
// a round trip after the link is free. At 32 KB/s the cleared screen
// takes a third of the round trip.
TEST(LinkPaceTest, TheBytesBeforeTheFirstPictureTellASlowLinksRate) {
    struct Case {
        std::int64_t BytesPerSecond;
        std::int64_t DelayNs;
        int FrameBytes;
    };
    for (Case c : {Case{8'000, 150 * Ms, 2600}, Case{8'000, 150 * Ms, 7000},
                   Case{32'000, 100 * Ms, 2600}, Case{32'000, 100 * Ms, 7000}}) {
        SCOPED_TRACE(testing::Message() << c.BytesPerSecond << " B/s, " << c.FrameBytes << " B");
        PacedRun run;
        run.Link = {c.BytesPerSecond, c.DelayNs, true, false,
                    16384}; // behind ssh, which packs each write
        run.Write(Start, 300);
        run.Write(Start + 1 * Ms, 2070);
        run.Write(Start + 14 * Ms, 10);
        run.AnswerUntil(Start + 900 * Ms);
        EXPECT_NEAR(double(DeliveryRate(run.Pace)), double(c.BytesPerSecond),
                    double(c.BytesPerSecond / 20));
        run.Sent.clear();
        run.Fade(Start + 900 * Ms, 66, c.FrameBytes);
        ASSERT_GE(run.Sent.size(), 2u);
        std::int64_t firstOnLink = run.Serialisation(c.FrameBytes + 2 * StatusQuestionLength);
        EXPECT_LT(run.Sent[1].Written, run.Sent[0].Written + firstOnLink + 2 * RetraceNs);
    }
}

// Frames written one after another, their answers arriving in lumps as an
// ssh client passes on whole packets: 16 KB every half second over a link
// of 32 KB/s, the answers of each lump in one read. Neither the answers of
// one read nor two reads close together tell a faster link.
TEST(LinkPaceTest, AnswersInLumpsTellNoFasterLink) {
    LinkPace pace;
    std::int64_t now = Start;
    NoteBatchWritten(pace, 30, -1, 30, now);
    NoteStatusAnswer(pace, now + 200 * Ms); // the round trip, on an idle link
    now += 1000 * Ms;
    for (int frame = 0; frame < 40; ++frame) {
        NoteBatchWritten(pace, 1608, 4, 1608, now);
    }
    // Each lump of ten frames (16 KB) in two reads 1 ms apart, as a
    // terminal may read a lump in two; a lump every half second.
    for (int lump = 0; lump < 4; ++lump) {
        std::int64_t at = now + 100 * Ms + (lump + 1) * 500 * Ms;
        for (int answer = 0; answer < 20; ++answer) {
            NoteStatusAnswer(pace, answer < 6 ? at : at + 1 * Ms);
        }
    }
    EXPECT_GT(DeliveryRate(pace), 0) << "two seconds of delivery tell the rate";
    EXPECT_LE(DeliveryRate(pace), 32'768 * 11 / 10);
    EXPECT_EQ(BaseRoundTrip(pace), 200 * Ms);
}

// An ssh server passes a frame on in packets of up to 4 KB, and its client
// hands each on only once it is whole: a frame's leading question comes
// with the first packet's end, nearly 4 KB later than its own bytes. A
// stretch begun at such an answer, with those 4 KB counted in it although
// they had come before it, would tell a link half again as fast.
TEST(LinkPaceTest, AnswersThatCameWithTheRestOfTheirPacketTellNoFasterLink) {
    constexpr std::int64_t rate = 32'768;
    constexpr std::int64_t frameBytes = 6400;
    constexpr std::int64_t packetBytes = 4096;
    LinkPace pace;
    NoteBatchWritten(pace, 30, -1, 30, Start);
    NoteStatusAnswer(pace, Start + 200 * Ms);
    std::int64_t from = Start + 1000 * Ms;
    for (int frame = 0; frame < 8; ++frame) {
        NoteBatchWritten(pace, int(frameBytes), 4, int(frameBytes), from);
    }
    auto arrival = [&](std::int64_t offset) {
        return from + 200 * Ms + offset * 1'000 * Ms / rate;
    };
    for (int frame = 0; frame < 8; ++frame) {
        std::int64_t start = frame * frameBytes;
        NoteStatusAnswer(pace, arrival(start + packetBytes));
        NoteStatusAnswer(pace, arrival(start + frameBytes));
    }
    EXPECT_GT(DeliveryRate(pace), 0);
    EXPECT_LE(DeliveryRate(pace), rate * 11 / 10);
}

// Answers that come ever later do not make the round trip longer: the
// least since the start stays, and a trip longer than twice it holds the
// next frame until everything outstanding is answered.
TEST(LinkPaceTest, AStandingQueueIsNeverTakenForTheRoundTrip) {
    LinkPace pace;
    NoteBatchWritten(pace, 30, -1, 30, Start);
    NoteStatusAnswer(pace, Start + 100 * Ms);
    std::int64_t now = Start + 1000 * Ms;
    for (int frame = 0; frame < 20; ++frame) {
        NoteBatchWritten(pace, 608, 4, 608, now + frame * 10 * Ms);
    }
    for (int answer = 0; answer < 39; ++answer) {
        NoteStatusAnswer(pace, now + 900 * Ms + answer * 30 * Ms);
    }
    EXPECT_EQ(BaseRoundTrip(pace), 100 * Ms);
    ASSERT_TRUE(AnswersOutstanding(pace));
    EXPECT_FALSE(FrameMayGo(pace, now + 2200 * Ms)) << "a queue of over a round trip";
    NoteStatusAnswer(pace, now + 2300 * Ms);
    EXPECT_TRUE(FrameMayGo(pace, now + 2300 * Ms)) << "everything answered";
}

// A terminal on this machine never has a frame held, however much is out.
TEST(LinkPaceTest, ATerminalOnThisMachineNeverWaits) {
    LinkPace pace;
    NoteBatchWritten(pace, 30, -1, 30, Start);
    NoteStatusAnswer(pace, Start + 300'000);
    for (int frame = 0; frame < 40; ++frame) {
        NoteBatchWritten(pace, 4800, -1, 4800, Start + Ms + frame);
    }
    EXPECT_TRUE(FrameMayGo(pace, Start + 2 * Ms));
    EXPECT_FALSE(LeadingQuestionWanted(pace));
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
    run.Write(Start + 300 * Ms, 4800); // on an idle link: the rate
    run.AnswerUntil(Start + 1000 * Ms);
    ASSERT_GT(DeliveryRate(run.Pace), 0);
    std::int64_t now = Start + 1500 * Ms;
    EXPECT_EQ(LastAnswerDeadline(run.Pace, now), now);
    run.Write(now, 4800);
    run.Write(now, 4800);
    ASSERT_TRUE(AnswersOutstanding(run.Pace));
    std::int64_t deadline = LastAnswerDeadline(run.Pace, now);
    // The last answer is due after both frames have gone out and a round
    // trip; the wait is twice what the link has shown: the longest trip
    // (0.35 s) and the frames' time at the rate (0.3 s), and 0.1 s.
    std::int64_t due = run.AnswersDue.back();
    EXPECT_GE(deadline, due);
    EXPECT_LE(deadline, now + 2 * (350 + 300) * Ms + 100 * Ms + 10 * Ms);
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
        // Frames too small to tell the rate each on an idle link, but the
        // three of them drained together as a backlog of 6 KB.
        {"256 kbit/s, small frames", {32'000, 100 * Ms}, 2000, true},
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
