#include "console/terminal/Input.h"

#include "console/MachineState.h"
#include "console/terminal/KeyDecoder.h"
#include "console/terminal/Tty.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace {

KeyDecoder Decoder;

void Deliver(const DecodedKey& key) {
    switch (key.What) {
    case DecodedKey::Char:
        QueueKey({key.Code, 0, key.Arrival});
        return;
    case DecodedKey::Extended:
        QueueKey({0, key.Scan, key.Arrival});
        return;
    case DecodedKey::Break:
        PressBreak();
        return;
    case DecodedKey::Bell:
        WriteTerminal("\a");
        return;
    case DecodedKey::None:
        return;
    }
}

// Room for keys beyond those the decoder already holds.
int RoomForNewKeys() {
    return KeyQueueRoom() - Decoder.ReadyCount;
}

} // namespace

bool InputWanted() {
    return RoomForNewKeys() > 0;
}

void ReadTerminalInput(std::int64_t arrival) {
    Byte bytes[1024];
    int wanted = std::min<int>(RoomForNewKeys(), int(sizeof bytes));
    if (wanted <= 0) {
        return;
    }
    ssize_t count = read(TerminalFd(), bytes, std::size_t(wanted));
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (count <= 0) {
        LoseTerminal();
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        DecodedKey key;
        if (DecodeByte(Decoder, bytes[i], arrival, key)) {
            Deliver(key);
        }
    }
}

std::int64_t InputDeadline() {
    if (KeyQueueRoom() == 0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return DecoderDeadline(Decoder);
}

void PassInputDeadline(std::int64_t now) {
    DecodedKey key;
    while (KeyQueueRoom() > 0 && DecodeIdle(Decoder, now, key)) {
        Deliver(key);
    }
}
