// A telnet caller's connection as the terminal, on a real socket pair whose
// far end reads slowly, in small pieces: the writes are taken in parts, and
// a part may end between a 255 and its double. What arrives is the
// negotiation, then the bytes with each 255 doubled, in order; what the
// caller sends comes back without its commands. In a child process, as the
// terminal is the process's own.
#include "console/terminal/Tty.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Doubled(const std::string& bytes) {
    std::string doubled;
    for (char c : bytes) {
        doubled += c;
        if (c == '\xff') {
            doubled += c;
        }
    }
    return doubled;
}

// 0: all as it should be; else which check failed.
int RunOverASlowSocket() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        return 10;
    }
    int small = 4096;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string data;
    for (int i = 0; i < 200000; ++i) {
        data += char(i % 7 == 0 ? 0xFF : 'a' + i % 26);
    }
    data += 'z'; // taken only once the double of the 255 before it has gone
    const std::string negotiation = "\xff\xfb\x01\xff\xfb\x03\xff\xfb" + std::string(1, '\0') +
                                    "\xff\xfd" + std::string(1, '\0') + "\xff\xfd\x03\xff\xfd\x1f";
    const std::string expected = negotiation + Doubled(data);
    std::string received;
    std::thread reader([&] {
        char piece[97];
        for (ssize_t got;
             received.size() < expected.size() && (got = read(ends[1], piece, sizeof piece)) > 0;) {
            received.append(piece, std::size_t(got));
            if (received.size() % 13 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    });
    AdoptTelnetConnection(ends[0]);
    std::string_view left = data;
    int shortWrites = 0;
    while (!left.empty()) {
        std::size_t taken = WriteTerminalSome(left);
        left.remove_prefix(taken);
        if (!left.empty()) {
            ++shortWrites;
            pollfd room = {ends[0], POLLOUT, 0};
            poll(&room, 1, 1000);
        }
    }
    reader.join();
    if (shortWrites == 0) {
        return 11;
    }
    if (received != expected) {
        return 12;
    }
    // And back: typing with a 255, a CR NUL, and an offer answered.
    std::string typed = "k\xff\xffs\r" + std::string(1, '\0') + "\xff\xfb\x18";
    if (write(ends[1], typed.data(), typed.size()) != ssize_t(typed.size())) {
        return 13;
    }
    Byte bytes[64];
    pollfd ready = {ends[0], POLLIN, 0};
    poll(&ready, 1, 1000);
    int kept = ReadTerminalSome(bytes, sizeof bytes);
    if (std::string(reinterpret_cast<char*>(bytes), std::size_t(kept)) != "k\xffs\r") {
        return 14;
    }
    char reply[8];
    ssize_t got = read(ends[1], reply, sizeof reply);
    if (std::string(reply, std::size_t(got > 0 ? got : 0)) != "\xff\xfe\x18") {
        return 15;
    }
    return 0;
}

TEST(TelnetConnectionTest, EachByteArrivesInOrderWithEach255Doubled) {
    pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_IGN); // as the program has it
        alarm(30);                // a byte lost would leave the reader waiting
        _exit(RunOverASlowSocket());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
