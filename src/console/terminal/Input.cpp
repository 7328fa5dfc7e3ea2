#include "console/terminal/Input.h"

#include "console/MachineState.h"
#include "console/terminal/KeyDecoder.h"
#include "console/terminal/OutputStream.h"
#include "console/terminal/ScreenOnTerminal.h"
#include "console/terminal/TelnetConnection.h"
#include "console/terminal/TerminalCharacters.h"
#include "console/terminal/TerminalMachine.h"
#include "console/terminal/TerminalWait.h"
#include "console/terminal/Tty.h"

#include <algorithm>

namespace {

KeyDecoder Decoder;
// When a look at the terminal last found nothing to read.
std::int64_t QuietSeenAt = 0;

void NoteInputQuiet(std::int64_t now) {
    QuietSeenAt = std::max(QuietSeenAt, now);
}
// Keys are being refused for want of room; the beep for them has sounded.
bool Refusing = false;

void Queue(KeyStroke key) {
    if (KeyQueueRoom() > 0) {
        // A lot ends once the program has taken every key before it: room
        // that a key taken now and then makes in a full queue is the same lot.
        if (KeysQueued() == 0) {
            Refusing = false;
        }
        QueueKey(key);
    } else if (!Refusing) {
        Refusing = true;
        SendAside("\a");
    }
}

void HearAnswer(const DecodedKey& answer) {
    NoteTerminalAnswer(answer.Answered, answer.Arrival);
    AnswerEffect effect = HearKeyboardAnswer(TheTerminal.Keyboard, answer);
    if (!effect.Reply.empty()) {
        SendAside(effect.Reply);
    }
    HearPaletteAnswer(TheTerminal.Palette, answer);
    bool modesChanged = HearModeAnswer(TheTerminal.Found, answer);
    HearTerminalKindAnswer(answer);
    if (HearDirectColourAnswer(TheTerminal.DirectColour, answer)) {
        UseDirectColour();
    }
    if (effect.EndModesChanged || modesChanged) {
        PrepareEmergencyEndModes();
    }
}

void Deliver(const DecodedKey& key) {
    switch (key.What) {
    case DecodedKey::Char:
        Queue({key.Code, 0, key.Arrival});
        return;
    case DecodedKey::Extended:
        Queue({0, key.Scan, key.Arrival});
        return;
    case DecodedKey::Break:
        PressBreak();
        return;
    case DecodedKey::Bell:
        SendAside("\a");
        return;
    case DecodedKey::Answer:
        HearAnswer(key);
        return;
    case DecodedKey::None:
        return;
    }
}

void DecodeCharacterByte(Byte byte, std::int64_t arrival, bool keysWanted) {
    DecodedKey key;
    if (DecodeByte(Decoder, byte, arrival, key) &&
        (keysWanted || key.What == DecodedKey::Answer || key.What == DecodedKey::Break)) {
        Deliver(key);
    }
}

// No look since the silence was due found the terminal quiet: the program
// was busy, or stopped, or its last read filled its buffer.
bool SilenceUnseen(std::int64_t now) {
    std::int64_t due = SilenceDueAt(Decoder);
    return due <= now && QuietSeenAt < due;
}

// Reads what the terminal has sent and decodes it, each byte as UTF-8 in
// the terminal's character set; without `keysWanted` only the answers and
// the break key count. A telnet caller's new window size is a resize.
void DecodeTerminalBytes(std::int64_t arrival, bool keysWanted) {
    Byte bytes[1024];
    int count = ReadTerminalSome(bytes, sizeof bytes);
    if (count < 0) {
        LoseTerminal();
        return;
    }
    if (count == 0) {
        NoteInputQuiet(arrival);
    } else if (SilenceUnseen(arrival)) {
        TakeAsFollowingOn(Decoder, arrival);
    }
    if (OnTelnet() && TakeTelnetResize()) {
        PendingSignals.Resize = true;
    }
    for (int i = 0; i < count; ++i) {
        Byte utf8[4];
        int length = TranslateIncoming(TheTerminal.Characters, bytes[i], utf8);
        for (int j = 0; j < length; ++j) {
            DecodeCharacterByte(utf8[j], arrival, keysWanted);
        }
    }
}

} // namespace

void ReadTerminalInput(std::int64_t arrival) {
    DecodeTerminalBytes(arrival, true);
}

void ReadTerminalAnswers(std::int64_t arrival) {
    DecodeTerminalBytes(arrival, false);
    // A byte hands out one key: an Esc that came just before an answer
    // leaves the answer waiting in the decoder.
    DecodedKey key;
    while (DecodeIdle(Decoder, arrival, key)) {
        if (key.What == DecodedKey::Answer || key.What == DecodedKey::Break) {
            Deliver(key);
        }
    }
}

std::int64_t InputDeadline() {
    return DecoderDeadline(Decoder);
}

void PassInputDeadline(std::int64_t now) {
    if (SilenceUnseen(now)) {
        TakeWhatHasCome();
    }
    DecodedKey key;
    while (DecodeIdle(Decoder, now, key)) {
        Deliver(key);
    }
}

// The terminal was quiet until the wait ended if nothing came, or if bytes
// woke a wait begun before the silence was due: they came as it ended (or
// before the silence was due, which decides nothing). Bytes that came with
// a signal (the continue after a stop) or ended a wait begun late (the
// program was busy) may have been waiting all along.
void NoteTerminalWait(std::int64_t began, std::int64_t ended, bool bytesCame, bool signalCame) {
    if (!bytesCame || (!signalCame && began < SilenceDueAt(Decoder))) {
        NoteInputQuiet(ended);
    }
}
