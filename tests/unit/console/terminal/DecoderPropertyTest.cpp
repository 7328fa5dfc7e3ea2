// Random input: the decoder's rules hold whatever comes, and typed text mixed
// with key sequences comes out exactly, with no byte of a sequence typed.
#include "DecoderHarness.h"
#include "TerminalKeys.h"

#include <random>

namespace {

// Bytes that lead into the decoder's deeper states more often than chance.
Byte RandomByte(std::mt19937& random) {
    static const Byte Interesting[] = {0x1b, '[', 'O', '1', '2',  ';',  '5',  '~',  '^',  '$',
                                       '@',  'A', 'M', 'a', 0xc3, 0xe2, 0x94, 0x80, 0x1c, 0x7f};
    if (random() % 2 == 0) {
        return Interesting[random() % std::size(Interesting)];
    }
    return Byte(random());
}

std::int64_t RandomGap(std::mt19937& random) {
    switch (random() % 4) {
    case 0:
    case 1:
        return 0;
    case 2:
        return std::int64_t(random() % 50) * Ms;
    default:
        return std::int64_t(random() % 120) * Ms;
    }
}

TEST(DecoderPropertyTest, RandomBytesKeepTheRulesAndDecodeTheSameWhateverTheReader) {
    std::mt19937 random(2024);
    for (int round = 0; round < 3000; ++round) {
        std::vector<TimedByte> bytes;
        std::int64_t time = StartTime;
        int length = 1 + int(random() % 60);
        for (int i = 0; i < length; ++i) {
            time += RandomGap(random);
            bytes.push_back({RandomByte(random), time});
        }
        std::vector<Key> atDeadlines = DecodeAll(bytes, Feeding::IdleAtDeadlines);
        std::vector<Key> bytesOnly = DecodeAll(bytes, Feeding::BytesOnly);
        ASSERT_EQ(atDeadlines, bytesOnly) << "round " << round;
        if (HasFailure()) {
            FAIL() << "round " << round;
        }
    }
}

struct Token {
    std::string Hex;
    std::vector<Key> Keys;
    bool EndsPending; // the next byte must wait 50 ms or it would join in
};

std::vector<Token> SequenceTokens() {
    std::vector<Token> tokens;
    for (const RecordedKey& row : LoadRecordedKeys()) {
        std::vector<Key> keys;
        if (ExpectedKeys(row, keys)) {
            tokens.push_back({row.Hex, keys, ParseHex(row.Hex).back() == 0x1b});
        }
    }
    for (const char* dropped :
         {"1b 5b 39 39 7a", "1b 5b 32 30 31 7e", "1b 5b 49", "1b 5b 4f",
          "1b 5b 3c 30 3b 31 32 3b 35 4d", "1b 5b 4d 20 21 21", "1b 4f 7a", "1b 5b 31 c3 a9 7e",
          "1b 5d 30 3b 70 77 6e 07", "1b 50 31 24 72 1b 5c", "1b 5f 41 c2 9c", "1b 5e 9c"}) {
        tokens.push_back({dropped, {}, false});
    }
    tokens.push_back(
        {"1b 5b 3f 31 3b 32 63", {AnswerKey(AnswerKind::DeviceAttributes, {1, 2})}, false});
    tokens.push_back({"1b 5b 32 30 30 7e 61 1b 62 0d 1b 5b 32 30 31 7e",
                      {CharKey('a'), EscKey(), CharKey('b'), CharKey(13)},
                      false});
    tokens.push_back({"1b 5b 32 37 75", {EscKey()}, false});
    tokens.push_back({"e2 94 80", {CharKey(196)}, false});
    tokens.push_back({"e2 82 ac", {BellKey()}, false});
    return tokens;
}

TEST(DecoderPropertyTest, TypedTextBetweenSequencesComesOutExactly) {
    const std::vector<Token> tokens = SequenceTokens();
    std::mt19937 random(437);
    for (int round = 0; round < 500; ++round) {
        std::vector<TimedByte> bytes;
        std::vector<Key> expected;
        std::int64_t time = StartTime;
        bool pending = false;
        for (int t = 0; t < 20; ++t) {
            time += pending ? 50 * Ms + RandomGap(random) : RandomGap(random);
            if (random() % 2 == 0) {
                Byte typed = Byte(0x20 + random() % 95);
                bytes.push_back({typed, time});
                expected.push_back(CharKey(typed));
                pending = false;
                continue;
            }
            const Token& token = tokens[random() % tokens.size()];
            for (Byte byte : ParseHex(token.Hex)) {
                bytes.push_back({byte, time});
                time += std::int64_t(random() % 50) * Ms;
            }
            expected.insert(expected.end(), token.Keys.begin(), token.Keys.end());
            pending = token.EndsPending;
        }
        ASSERT_EQ(DecodeAll(bytes, Feeding::IdleAtDeadlines), expected) << "round " << round;
        ASSERT_EQ(DecodeAll(bytes, Feeding::BytesOnly), expected) << "round " << round;
    }
}

} // namespace
