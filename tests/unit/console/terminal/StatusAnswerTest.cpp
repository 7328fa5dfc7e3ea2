// The terminal's answer to a status question (CSI 0 n) in the key stream:
// never a key, whether it comes whole, split across reads, right after a
// lone Esc or between keys, and however the reader is fed.
#include "DecoderHarness.h"

namespace {

struct AnswerCase {
    const char* Name;
    std::vector<Step> Steps;
    std::vector<Key> Expected;
};

const Key Answer = AnswerKey(AnswerKind::Status, {0});

const std::vector<AnswerCase> AnswerCases = {
    {"Whole", {{"1b5b306e"}}, {Answer}},
    {"SplitAcrossReads", {{"1b"}, {"5b", 5}, {"30", 5}, {"6e", 5}}, {Answer}},
    {"BetweenKeys", {{"61 1b5b306e 62"}}, {CharKey('a'), Answer, CharKey('b')}},
    {"TwoInOneRead", {{"1b5b306e1b5b306e"}}, {Answer, Answer}},
    // The user's Esc, and the answer before the Esc's silence has passed.
    {"RightAfterALoneEsc", {{"1b"}, {"1b5b306e", 10}}, {EscKey(), Answer}},
    {"RightAfterTwoEscs", {{"1b1b"}, {"1b5b306e", 10}}, {EscKey(), EscKey(), Answer}},
    {"AfterTheEscsSilence", {{"1b"}, {"1b5b306e", 60}}, {EscKey(), Answer}},
    // A malfunction report answers too; the question itself, should it
    // come back, is an unknown sequence, dropped as such.
    {"Malfunction", {{"1b5b336e 61"}}, {AnswerKey(AnswerKind::Status, {3}), CharKey('a')}},
    {"QuestionNotAnAnswer", {{"1b5b356e 61"}}, {CharKey('a')}},
};

class StatusAnswerTest : public testing::TestWithParam<std::tuple<AnswerCase, Feeding>> {};

TEST_P(StatusAnswerTest, IsAnAnswerAndNoKey) {
    const auto& [test, feeding] = GetParam();
    EXPECT_EQ(DecodeAll(TimeSteps(test.Steps), feeding), test.Expected);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<AnswerCase, Feeding>>& info) {
    const auto& [test, feeding] = info.param;
    return std::string(test.Name) + (feeding == Feeding::IdleAtDeadlines ? "Idle" : "Busy");
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusAnswerTest,
                         testing::Combine(testing::ValuesIn(AnswerCases),
                                          testing::Values(Feeding::IdleAtDeadlines,
                                                          Feeding::BytesOnly)),
                         CaseName);

TEST(StatusAnswerTest, ArrivesWhenItsFirstByteDid) {
    DecoderRun run(Feeding::IdleAtDeadlines);
    run.Feed(TimeSteps({{"1b"}, {"1b5b", 10}, {"306e", 3}}));
    run.Finish();
    ASSERT_EQ(run.Decoded.size(), 2u);
    EXPECT_EQ(run.Decoded[0].Arrival, StartTime);
    EXPECT_EQ(run.Decoded[1].What, DecodedKey::Answer);
    EXPECT_EQ(run.Decoded[1].Answered, AnswerKind::Status);
    EXPECT_EQ(run.Decoded[1].Arrival, StartTime + 10 * Ms);
}

} // namespace
