// libFuzzer target for the terminal key decoder. The input is read twice:
//  - as (byte, gap) pairs fed straight to the decoder, once as the reader
//    does (idle at every deadline) and once with no idle calls until the end;
//    the rules must hold and both ways must give the same keys;
//  - as (token, gap) pairs, each token a typed character or a key sequence
//    whose keys are known; the keys must come out exactly, so no byte of a
//    sequence is ever typed.
// Build: clang++ -std=c++20 -fsanitize=fuzzer,address -I src tests/fuzz/KeyDecoderFuzz.cpp
//        src/console/terminal/KeyDecoder.cpp src/console/terminal/Cp437.cpp
#include "console/terminal/KeyDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr std::int64_t Ms = 1'000'000;
constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();

void Require(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "decoder rule broken: %s\n", rule);
        std::abort();
    }
}

bool SameKey(const DecodedKey& a, const DecodedKey& b) {
    return a.What == b.What && a.Code == b.Code && a.Scan == b.Scan && a.Arrival == b.Arrival;
}

struct Run {
    KeyDecoder Decoder;
    std::vector<DecodedKey> Keys;
    std::int64_t Now = 0;
    int BytesFed = 0;
    bool IdleAtDeadlines = true;

    void Take(const DecodedKey& key) {
        Require(key.What != DecodedKey::None, "a key handed out is a key");
        Require(key.What != DecodedKey::Extended || (key.Code == 0 && key.Scan != 0),
                "an extended key has code 0 and a scan code");
        Require(key.What != DecodedKey::Char || key.Code != 0,
                "a character is never 0, which would read as an extended key");
        Require(key.Arrival <= Now, "no key before its bytes");
        Require(Keys.empty() || Keys.back().Arrival <= key.Arrival, "keys in order");
        Keys.push_back(key);
        Require(int(Keys.size()) <= BytesFed, "no more keys than bytes");
    }

    void CheckRoom() const {
        Require(Decoder.ReadyCount < ReadyKeyCapacity, "room left for keys waiting");
    }

    void IdleUntil(std::int64_t time) {
        for (int calls = 0;; ++calls) {
            std::int64_t deadline = DecoderDeadline(Decoder);
            if (deadline == Never || deadline >= time) {
                return;
            }
            Require(calls < 8, "the deadline moves on after an idle call");
            Now = deadline > Now ? deadline : Now;
            DecodedKey key;
            if (DecodeIdle(Decoder, Now, key)) {
                Take(key);
            }
            CheckRoom();
        }
    }

    void Feed(Byte byte, std::int64_t time) {
        if (IdleAtDeadlines) {
            IdleUntil(time);
        }
        Now = time;
        ++BytesFed;
        DecodedKey key;
        if (DecodeByte(Decoder, byte, time, key)) {
            Take(key);
        }
        CheckRoom();
        std::int64_t deadline = DecoderDeadline(Decoder);
        Require(deadline == Never || deadline <= time + EscapeSilenceNs,
                "nothing waits longer than the silence");
    }

    void Finish() {
        IdleUntil(Never);
        Require(DecoderDeadline(Decoder) == Never, "silence ends everything");
    }
};

std::int64_t GapOf(Byte gap) {
    return gap < 200 ? gap * Ms / 4 : (gap - 200) * 5 * Ms;
}

void CheckRawBytes(const std::uint8_t* data, std::size_t size) {
    Run atDeadlines;
    Run bytesOnly;
    bytesOnly.IdleAtDeadlines = false;
    ResetKeyDecoder(atDeadlines.Decoder);
    ResetKeyDecoder(bytesOnly.Decoder);
    std::int64_t time = 1000 * Ms;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        time += GapOf(data[i + 1]);
        atDeadlines.Feed(data[i], time);
        bytesOnly.Feed(data[i], time);
    }
    atDeadlines.Finish();
    bytesOnly.Finish();
    Require(atDeadlines.Keys.size() == bytesOnly.Keys.size(), "the same keys whatever the reader");
    for (std::size_t i = 0; i < atDeadlines.Keys.size(); ++i) {
        Require(SameKey(atDeadlines.Keys[i], bytesOnly.Keys[i]),
                "the same keys whatever the reader");
    }
}

struct Token {
    std::vector<Byte> Bytes;
    std::vector<DecodedKey> Keys; // arrival filled in as fed
    bool EndsPending;
};

DecodedKey Char(Byte code) {
    return {DecodedKey::Char, code, 0, 0};
}
DecodedKey Ext(Byte scan) {
    return {DecodedKey::Extended, 0, scan, 0};
}

const std::vector<Token>& Tokens() {
    static const std::vector<Token> tokens = {
        {{0x1b, '[', 'A'}, {Ext(72)}, false},
        {{0x1b, 'O', 'B'}, {Ext(80)}, false},
        {{0x1b, '[', '1', ';', '5', 'D'}, {Ext(115)}, false},
        {{0x1b, '[', '1', '5', ';', '5', '~'}, {Ext(98)}, false},
        {{0x1b, '[', '3', '~'}, {Ext(83)}, false},
        {{0x1b, '[', '7', '^'}, {Ext(119)}, false},
        {{0x1b, '[', '2', '$'}, {Ext(82)}, false},
        {{0x1b, '[', '2', '3', '~'}, {Ext(133)}, false},
        {{0x1b, '[', '[', 'C'}, {Ext(61)}, false},
        {{0x1b, 'O', 'a'}, {Ext(141)}, false},
        {{0x1b, '[', 'a'}, {Ext(72)}, false},
        {{0x1b, 'O', '1', ';', '5', 'P'}, {Ext(94)}, false},
        {{0x1b, 'O', 'M'}, {Char(13)}, false},
        {{0x1b, '[', 'Z'}, {Ext(15)}, false},
        {{0x1b, 0x1b, '[', '1', '2', '~'}, {Ext(105)}, false},
        {{0x1b, 'x'}, {Ext(45)}, false},
        {{0x1b, 0x7f}, {Ext(14)}, false},
        {{0x1b}, {Char(27)}, true},
        {{0x1b, 0x1b}, {Char(27), Char(27)}, true},
        {{0x1c}, {{DecodedKey::Break, 0, 0, 0}}, false},
        {{0x7f}, {Char(8)}, false},
        {{0x0d}, {Char(13)}, false},
        {{0xc3, 0xa9}, {Char(130)}, false},
        {{0xe2, 0x94, 0x80}, {Char(196)}, false},
        {{0xe2, 0x82, 0xac}, {{DecodedKey::Bell, 0, 0, 0}}, false},
        {{0x1b, '[', '9', '9', 'z'}, {}, false},
        {{0x1b, '[', '?', '1', ';', '2', 'c'}, {}, false},
        {{0x1b, '[', '2', '0', '0', '~'}, {}, false},
        {{0x1b, '[', 'I'}, {}, false},
        {{0x1b, '[', '<', '0', ';', '1', ';', '1', 'M'}, {}, false},
        {{0x1b, '[', 'M', ' ', '!', '!'}, {}, false},
        {{0x1b, '[', '1', 0xc3, 0xa9, '~'}, {}, false},
    };
    return tokens;
}

void CheckTokens(const std::uint8_t* data, std::size_t size) {
    Run run;
    ResetKeyDecoder(run.Decoder);
    std::vector<DecodedKey> expected;
    std::int64_t time = 1000 * Ms;
    bool pending = false;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        Byte choice = data[i];
        std::int64_t gap = GapOf(data[i + 1]);
        time += pending ? EscapeSilenceNs + gap : gap;
        if (choice >= 0x20 && choice < 0x7f) {
            run.Feed(choice, time);
            expected.push_back({DecodedKey::Char, choice, 0, time});
            pending = false;
            continue;
        }
        const Token& token = Tokens()[choice % Tokens().size()];
        std::int64_t start = time;
        for (std::size_t b = 0; b < token.Bytes.size(); ++b) {
            // Within a key its bytes come less than 50 ms apart.
            time += b == 0 ? 0 : GapOf(data[i + 1]) % EscapeSilenceNs;
            run.Feed(token.Bytes[b], time);
        }
        for (std::size_t k = 0; k < token.Keys.size(); ++k) {
            DecodedKey key = token.Keys[k];
            // ESC ESC: the second Esc arrived with the second byte.
            key.Arrival = k == 0 ? start : time;
            expected.push_back(key);
        }
        pending = token.EndsPending;
    }
    run.Finish();
    Require(run.Keys.size() == expected.size(), "typed text and sequences come out exactly");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Require(SameKey(run.Keys[i], expected[i]), "typed text and sequences come out exactly");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckRawBytes(data, size);
    CheckTokens(data, size);
    return 0;
}
