// The bytes a terminal sends for the keys pressed, turned into the keys a PC
// keyboard gives: a character code, or an extended key's scan code; and the
// terminal's answers to questions, told apart from keys. A pure state machine
// over the bytes and the times they arrived.
#pragma once

#include "console/Types.h"

#include <cstdint>

// What the terminal said in answer to a question put to it.
enum class AnswerKind {
    Status,              // CSI 0 n (or 3 n): the device status report
    KeyboardFlags,       // CSI ? flags u: the keyboard enhancement flags in force
    ModeReport,          // CSI ? Pm ; Ps $ y (DECRQM): a DEC private mode and its setting
    AnsiModeReport,      // CSI Pm ; Ps $ y: the same for an ANSI mode
    DeviceAttributes,    // CSI ? Ps ; ... c: the primary device attributes
    SecondaryAttributes, // CSI > Pp ; Pv ; Pc c
    CursorStyle,         // DCS 1 $ r Ps SP q ST (DECRQSS): the DECSCUSR in force
    ForegroundColour,    // DCS 1 $ r ... 38 ... m ST (DECRQSS): 2, r, g, b or 5, entry
    PaletteColour,       // OSC 4 ; n ; rgb:r/g/b ST: a palette entry, 16 bits a component
    CtermAttributes,     // CSI = 67;84;101;114;109;... c: CTerm's (SyncTERM's) answer to DA
};

constexpr int AnswerNumberCapacity = 4;

struct DecodedKey {
    // Char: a character code (Code). Extended: code 0 and a scan code (Scan).
    // Break: the break key. Bell: input that was dropped with a bell.
    // Answer: the terminal's answer to a question, never a key.
    enum Kind { None, Char, Extended, Break, Bell, Answer };
    Kind What = None;
    Byte Code = 0;
    Byte Scan = 0;
    // When the key's first byte arrived (ns).
    std::int64_t Arrival = 0;
    // An Answer: which one, and its first numbers in order (a mode report:
    // the mode, then its setting; a palette entry: its number, then red,
    // green and blue; NumberCount counts those kept).
    AnswerKind Answered = AnswerKind::Status;
    int Numbers[AnswerNumberCapacity] = {};
    int NumberCount = 0;
};

// A lone Esc is Esc once this much silence has followed it; so is the end of
// any unfinished sequence. Nothing else is decided by time: the body of a
// string control and a bracketed paste wait for their ends however long.
constexpr std::int64_t EscapeSilenceNs = 50'000'000;

constexpr int SequenceCapacity = 64;
// A byte can end up to six keys: a paste's held ESC [ 2 0 1 and the byte
// that showed they were no end marker.
constexpr int ReadyKeyCapacity = 8;

struct KeyDecoder {
    // StringStart: ESC with ] P _ ^ or X, which start a string control
    // (OSC, DCS, APC, PM, SOS) or, with silence after them, were Alt with
    // that key. ControlString: inside one, up to BEL or ST. StringEscape: an
    // ESC inside one, ST if a backslash follows.
    enum Stage {
        Ground,
        Utf8,
        Escape,
        EscapeEscape,
        Csi,
        Ss3,
        MouseReport,
        StringStart,
        ControlString,
        StringEscape
    };
    Stage At = Ground;
    // The key or sequence came after an ESC that stands for Alt.
    bool Alt = false;
    // Malformed or over-long: read through to its final byte and dropped.
    bool Spoilt = false;
    // The parameter and intermediate bytes of a sequence so far (for a
    // string control: its introducer, then the first bytes of its body,
    // Length of them, enough to tell a DECRQSS or an OSC 4 answer).
    Byte Bytes[SequenceCapacity] = {};
    int Length = 0;
    // A UTF-8 character: the bits so far, its length, continuation bytes to
    // come (for a mouse report: its bytes to come; in a string control: the
    // lead byte of the character it is in and its bytes to come).
    std::uint32_t CodePoint = 0;
    int CharLength = 0;
    int Awaited = 0;
    // The bytes of the string control so far: counted; only the first
    // few are kept.
    std::int64_t StringLength = 0;
    // Inside a bracketed paste, and how many bytes of its end marker
    // (ESC [ 2 0 1 ~) have come, the first of them at MarkerStart.
    bool InPaste = false;
    int MarkerMatched = 0;
    std::int64_t MarkerStart = 0;
    // The byte the paste typed last was CR: an LF right after it ends the
    // same line.
    bool PastedReturn = false;
    // Arrival of the key's first byte, of a second ESC, of the latest byte.
    std::int64_t Start = 0;
    std::int64_t SecondEscape = 0;
    std::int64_t Last = 0;
    // Keys decoded but not yet handed out, first one first. A byte can end
    // more than one key (ESC ESC x is Esc and Alt+X); each call hands out one.
    DecodedKey Ready[ReadyKeyCapacity] = {};
    int ReadyFirst = 0;
    int ReadyCount = 0;
};

void ResetKeyDecoder(KeyDecoder& decoder);

// Feeds one byte that arrived at `time` (ns, never earlier than the byte
// before). Writes at most one key into `out` and returns true if it did.
bool DecodeByte(KeyDecoder& decoder, Byte byte, std::int64_t time, DecodedKey& out);

// For when no byte came by `now`: ends a lone Esc, or any unfinished sequence,
// once EscapeSilenceNs have passed since its last byte, and hands out keys
// still waiting. Writes at most one key; call again while it returns true.
bool DecodeIdle(KeyDecoder& decoder, std::int64_t now, DecodedKey& out);

// The time from which DecodeIdle has something to do (already past when a key
// is waiting), or INT64_MAX.
std::int64_t DecoderDeadline(const KeyDecoder& decoder);

// When a silence after the bytes so far would decide something (a lone Esc,
// a sequence broken off), or INT64_MAX.
std::int64_t SilenceDueAt(const KeyDecoder& decoder);

// The bytes about to be fed at `time` were found waiting by a reader that
// had not looked since the silence was due: they may have come right after
// the bytes before them, and follow on from them however late they are read.
void TakeAsFollowingOn(KeyDecoder& decoder, std::int64_t time);
