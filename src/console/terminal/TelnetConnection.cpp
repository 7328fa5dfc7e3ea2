#include "console/terminal/TelnetConnection.h"

#include "console/terminal/Telnet.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int CommandCapacity = 512;

struct TelnetConnection {
    TelnetState Protocol;
    // Negotiation waiting to go out, ahead of any data.
    char Commands[CommandCapacity];
    int CommandLength = 0;
    // A 255 of the data was written and its double not yet.
    bool OwedIac = false;
};

TelnetConnection Connection;

void QueueCommands(std::string_view bytes) {
    std::size_t room = std::size_t(CommandCapacity - Connection.CommandLength);
    std::size_t count = bytes.size() < room ? bytes.size() : room;
    std::memcpy(Connection.Commands + Connection.CommandLength, bytes.data(), count);
    Connection.CommandLength += int(count);
}

// Writes what `fd` takes of `bytes` now; -1 when the connection has gone.
long WriteNow(int fd, const char* bytes, std::size_t count) {
    for (;;) {
        ssize_t written = write(fd, bytes, count);
        if (written >= 0) {
            return written == 0 && count > 0 ? -1 : long(written);
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// The queued commands and an owed 255; true once nothing is waiting.
bool WriteWaiting(int fd, bool& gone) {
    while (Connection.CommandLength > 0) {
        long written = WriteNow(fd, Connection.Commands, std::size_t(Connection.CommandLength));
        if (written <= 0) {
            gone = written < 0;
            return false;
        }
        Connection.CommandLength -= int(written);
        std::memmove(Connection.Commands, Connection.Commands + written,
                     std::size_t(Connection.CommandLength));
    }
    if (Connection.OwedIac) {
        long written = WriteNow(fd, "\xff", 1);
        if (written <= 0) {
            gone = written < 0;
            return false;
        }
        Connection.OwedIac = false;
    }
    return true;
}

} // namespace

void StartTelnetConnection() {
    QueueCommands(StartTelnet(Connection.Protocol));
}

// Each piece ends at a 255; once one is written whole, its 255 is owed a
// double, which goes before anything after it.
std::size_t WriteTelnetSome(int fd, std::string_view bytes, bool& gone) {
    std::size_t done = 0;
    while (WriteWaiting(fd, gone) && done < bytes.size()) {
        std::size_t iac = bytes.find(char(TelnetIac), done);
        std::size_t end = iac == std::string_view::npos ? bytes.size() : iac + 1;
        long written = WriteNow(fd, bytes.data() + done, end - done);
        if (written <= 0) {
            gone = written < 0;
            break;
        }
        done += std::size_t(written);
        if (done == end && iac != std::string_view::npos) {
            Connection.OwedIac = true;
        } else if (done < end) {
            break;
        }
    }
    return done;
}

int TakeTelnetCommands(int fd, Byte* bytes, int count, bool& gone) {
    TelnetReplies replies;
    int kept = ReceiveTelnet(Connection.Protocol, bytes, count, replies);
    if (replies.Length > 0) {
        QueueCommands({replies.Bytes, std::size_t(replies.Length)});
        WriteWaiting(fd, gone);
    }
    return kept;
}

bool TelnetWindowSize(int& columns, int& rows) {
    if (Connection.Protocol.Columns <= 0 || Connection.Protocol.Rows <= 0) {
        return false;
    }
    columns = Connection.Protocol.Columns;
    rows = Connection.Protocol.Rows;
    return true;
}

bool TakeTelnetResize() {
    bool changed = Connection.Protocol.SizeChanged;
    Connection.Protocol.SizeChanged = false;
    return changed;
}
