#include "console/terminal/Input.h"

#include "console/MachineState.h"
#include "console/terminal/KeyDecoder.h"
#include "console/terminal/OutputStream.h"
#include "console/terminal/TerminalMachine.h"
#include "console/terminal/Tty.h"

#include <cerrno>
#include <unistd.h>

namespace {

KeyDecoder Decoder;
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

// Reads what the terminal has sent and decodes it; without `keysWanted`
// only the answers and the break key count.
void DecodeTerminalBytes(std::int64_t arrival, bool keysWanted) {
    Byte bytes[1024];
    ssize_t count = read(TerminalFd(), bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (count <= 0) {
        LoseTerminal();
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        DecodedKey key;
        if (DecodeByte(Decoder, bytes[i], arrival, key) &&
            (keysWanted || key.What == DecodedKey::Answer || key.What == DecodedKey::Break)) {
            Deliver(key);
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
    DecodedKey key;
    while (DecodeIdle(Decoder, now, key)) {
        Deliver(key);
    }
}
