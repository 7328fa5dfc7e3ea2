// Feeding the key decoder timed bytes the way the terminal's reader does, and
// keys written so that a failed comparison reads well.
#pragma once

#include "console/terminal/KeyDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Key {
    DecodedKey::Kind What;
    int Value;                     // the character code or the scan code; an answer's kind
    std::vector<int> Numbers = {}; // an answer's numbers
    bool operator==(const Key&) const = default;
};

inline Key CharKey(int code) {
    return {DecodedKey::Char, code};
}
inline Key ExtKey(int scan) {
    return {DecodedKey::Extended, scan};
}
inline Key BreakKey() {
    return {DecodedKey::Break, 0};
}
inline Key BellKey() {
    return {DecodedKey::Bell, 0};
}
inline Key EscKey() {
    return CharKey(27);
}
inline Key AnswerKey(AnswerKind kind, std::vector<int> numbers) {
    return {DecodedKey::Answer, int(kind), std::move(numbers)};
}

// The decoder's answer as it hands it out, for those who hear answers.
inline DecodedKey DecodedAnswer(AnswerKind kind, std::initializer_list<int> numbers) {
    DecodedKey key{DecodedKey::Answer, 0, 0, 0};
    key.Answered = kind;
    for (int number : numbers) {
        key.Numbers[key.NumberCount++] = number;
    }
    return key;
}

inline std::ostream& operator<<(std::ostream& out, const Key& key) {
    switch (key.What) {
    case DecodedKey::Char:
        out << "char " << key.Value;
        if (key.Value > 32 && key.Value < 127) {
            out << " '" << char(key.Value) << "'";
        }
        return out;
    case DecodedKey::Extended:
        return out << "ext " << key.Value;
    case DecodedKey::Break:
        return out << "break";
    case DecodedKey::Bell:
        return out << "bell";
    case DecodedKey::Answer:
        out << "answer " << key.Value << " (";
        for (int number : key.Numbers) {
            out << " " << number;
        }
        return out << " )";
    case DecodedKey::None:
        return out << "none";
    }
    return out;
}

inline Key KeyOf(const DecodedKey& key) {
    if (key.What == DecodedKey::Answer) {
        return AnswerKey(key.Answered,
                         std::vector<int>(key.Numbers, key.Numbers + key.NumberCount));
    }
    return {key.What, key.What == DecodedKey::Extended ? key.Scan : key.Code};
}

inline std::vector<Byte> ParseHex(std::string_view hex) {
    std::vector<Byte> bytes;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(Byte(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

struct TimedByte {
    Byte Value;
    std::int64_t Time;
};

constexpr std::int64_t Ms = 1'000'000;
constexpr std::int64_t StartTime = 1'000 * Ms;

// Bytes that arrive together, `GapMs` after the bytes before them.
struct Step {
    std::string Hex;
    int GapMs = 0;
};

inline std::vector<TimedByte> TimeSteps(const std::vector<Step>& steps) {
    std::vector<TimedByte> bytes;
    std::int64_t time = StartTime;
    for (const Step& step : steps) {
        time += step.GapMs * Ms;
        for (Byte byte : ParseHex(step.Hex)) {
            bytes.push_back({byte, time});
        }
    }
    return bytes;
}

// IdleAtDeadlines is the reader: it sleeps until the decoder's deadline or
// the next byte, whichever is first. BytesOnly never calls DecodeIdle until
// the input has ended, as a reader would that was kept busy.
enum class Feeding { IdleAtDeadlines, BytesOnly };

// Decodes the bytes and then the silence after them, checking on the way
// that no call hands out more than the bytes fed so far can make and that
// keys come in the order, and not before the time, they arrived.
class DecoderRun {
  public:
    explicit DecoderRun(Feeding feeding) : Feeding_(feeding) { ResetKeyDecoder(Decoder); }

    void Feed(const std::vector<TimedByte>& bytes) {
        for (const TimedByte& byte : bytes) {
            if (Feeding_ == Feeding::IdleAtDeadlines) {
                IdleUntil(byte.Time, false);
            }
            Now = byte.Time;
            ++BytesFed;
            DecodedKey key;
            if (DecodeByte(Decoder, byte.Value, byte.Time, key)) {
                Take(key);
            }
            CheckRoom();
        }
    }

    // Lets all the time pass that the decoder is waiting for.
    void Finish() { IdleUntil(std::numeric_limits<std::int64_t>::max(), true); }

    std::vector<Key> Keys;
    std::vector<DecodedKey> Decoded;
    KeyDecoder Decoder;

  private:
    void IdleUntil(std::int64_t time, bool inclusive) {
        for (int calls = 0;; ++calls) {
            std::int64_t deadline = DecoderDeadline(Decoder);
            if (deadline == std::numeric_limits<std::int64_t>::max() || deadline > time ||
                (!inclusive && deadline == time)) {
                return;
            }
            if (calls == 16) {
                ADD_FAILURE() << "the decoder's deadline keeps coming round";
                return;
            }
            Now = std::max(Now, deadline);
            DecodedKey key;
            if (DecodeIdle(Decoder, Now, key)) {
                Take(key);
            }
            CheckRoom();
        }
    }

    // A full list of keys waiting would mean one had been lost.
    void CheckRoom() { EXPECT_LT(Decoder.ReadyCount, ReadyKeyCapacity); }

    void Take(const DecodedKey& key) {
        EXPECT_NE(key.What, DecodedKey::None) << "a call that hands out a key hands out one";
        Keys.push_back(KeyOf(key));
        EXPECT_LE(int(Keys.size()), BytesFed) << "more keys than bytes";
        EXPECT_LE(key.Arrival, Now) << "a key from the future";
        if (!Decoded.empty()) {
            EXPECT_GE(key.Arrival, Decoded.back().Arrival) << "keys out of order";
        }
        Decoded.push_back(key);
    }

    Feeding Feeding_;
    std::int64_t Now = 0;
    int BytesFed = 0;
};

inline std::vector<Key> DecodeAll(const std::vector<TimedByte>& bytes, Feeding feeding) {
    DecoderRun run(feeding);
    run.Feed(bytes);
    run.Finish();
    return run.Keys;
}
