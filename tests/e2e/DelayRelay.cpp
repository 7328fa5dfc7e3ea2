// delay-relay DELAY_MS PROGRAM [ARGUMENT...]
//
// Runs PROGRAM on a pseudo-terminal of its own and carries bytes between it
// and the terminal the relay runs in, each way DELAY_MS later than they came,
// as a link with that delay and no limit on its rate would: what the
// program writes, what is typed and the terminal's answers, and a change of
// the window's size (as ssh sends one). The program gets the terminal's
// settings and size as they are when the relay starts, as sshd gives a
// session those of the client's terminal. Once PROGRAM has started, its
// process id goes into the file "pid" of the working directory (by a
// rename, so that a reader sees the relay's or the program's whole). The
// relay ends with the program's status once all it wrote has been carried,
// the terminal's settings as they were.
#include "Relay.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bytes, or a window size, due at the other end at `Due`.
struct Carried {
    std::int64_t Due;
    std::string Bytes;
    bool IsSize = false;
    winsize Size{};
};

struct RelayState {
    std::int64_t DelayNs = 0;
    int Terminal = 0; // read on 0, written on 1
    int Master = -1;
    int Slave = -1; // held, so that the master never hangs up while the program runs
    int Signals = -1;
    pid_t Child = -1;
    int Status = -1;
    std::deque<Carried> Down; // to the terminal
    std::deque<Carried> Up;   // to the program
};

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(std::size_t(written));
    }
}

void WritePid(pid_t pid) {
    std::string text = std::to_string(pid) + "\n";
    FILE* file = std::fopen("pid.new", "w");
    if (file == nullptr) {
        return;
    }
    std::fputs(text.c_str(), file);
    std::fclose(file);
    std::rename("pid.new", "pid");
}

pid_t StartProgram(RelayState& relay, char** program, const termios& settings) {
    std::string slaveName;
    if (!OpenPseudoTerminal(relay.Master, slaveName)) {
        return -1;
    }
    winsize size{};
    if (ioctl(relay.Terminal, TIOCGWINSZ, &size) == 0) {
        ioctl(relay.Master, TIOCSWINSZ, &size);
    }
    relay.Slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    pid_t child = fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!BecomeTerminalSession(slaveName.c_str(), &settings)) {
            _exit(126);
        }
        execvp(program[0], program);
        _exit(127);
    }
    return child;
}

// What is due by `now` goes on; bytes the program's terminal cannot take
// yet wait at the front.
void Deliver(RelayState& relay, std::int64_t now) {
    while (!relay.Down.empty() && relay.Down.front().Due <= now) {
        WriteAll(1, relay.Down.front().Bytes);
        relay.Down.pop_front();
    }
    while (!relay.Up.empty() && relay.Up.front().Due <= now) {
        Carried& next = relay.Up.front();
        if (relay.Status >= 0) {
            relay.Up.clear(); // the program has gone
            return;
        }
        if (next.IsSize) {
            ioctl(relay.Master, TIOCSWINSZ, &next.Size);
        } else {
            ssize_t written = write(relay.Master, next.Bytes.data(), next.Bytes.size());
            if (written < 0) {
                return; // full: on when it has room
            }
            next.Bytes.erase(0, std::size_t(written));
            if (!next.Bytes.empty()) {
                return;
            }
        }
        relay.Up.pop_front();
    }
}

// Reads what is there from `fd` into `queue`, due after the delay; false at
// its end.
bool Take(RelayState& relay, int fd, std::deque<Carried>& queue) {
    char bytes[65536];
    ssize_t count = read(fd, bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (count <= 0) {
        return false;
    }
    queue.push_back({RelayNow() + relay.DelayNs, std::string(bytes, std::size_t(count))});
    return true;
}

void TakeSignals(RelayState& relay) {
    signalfd_siginfo info;
    while (read(relay.Signals, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGWINCH) {
            Carried size{RelayNow() + relay.DelayNs, "", true, {}};
            ioctl(relay.Terminal, TIOCGWINSZ, &size.Size);
            relay.Up.push_back(size);
        }
    }
    int status;
    if (relay.Status < 0 && waitpid(relay.Child, &status, WNOHANG) == relay.Child) {
        relay.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

// All the program wrote before it ended.
void TakeTheRest(RelayState& relay) {
    std::size_t before;
    do {
        before = relay.Down.size();
        Take(relay, relay.Master, relay.Down);
    } while (relay.Down.size() > before);
}

// The milliseconds until the first carried thing is due, at least 1 when one
// is; -1 when none is.
int MsUntilDue(const RelayState& relay, std::int64_t now) {
    std::int64_t wake = -1;
    for (const std::deque<Carried>* queue : {&relay.Down, &relay.Up}) {
        if (!queue->empty() && (wake < 0 || queue->front().Due < wake)) {
            wake = queue->front().Due;
        }
    }
    return wake < 0 ? -1 : int(std::max<std::int64_t>(wake - now, 0) / 1000000 + 1);
}

// Until the program has ended and all it wrote has been carried.
void Carry(RelayState& relay) {
    bool terminalOpen = true;
    bool ended = false;
    for (;;) {
        std::int64_t now = RelayNow();
        Deliver(relay, now);
        if (relay.Status >= 0 && !ended) {
            ended = true;
            TakeTheRest(relay);
        }
        if (ended && relay.Down.empty()) {
            return;
        }
        int timeout = MsUntilDue(relay, now);
        // A program that does not read leaves its terminal full: tried
        // again in a while.
        if (!relay.Up.empty() && relay.Up.front().Due <= now) {
            timeout = 2;
        }
        pollfd fds[3] = {{relay.Signals, POLLIN, 0},
                         {ended ? -1 : relay.Master, POLLIN, 0},
                         {terminalOpen ? relay.Terminal : -1, POLLIN, 0}};
        poll(fds, 3, timeout);
        if (fds[0].revents & POLLIN) {
            TakeSignals(relay);
        }
        if (fds[1].revents & POLLIN) {
            Take(relay, relay.Master, relay.Down);
        }
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            terminalOpen = Take(relay, relay.Terminal, relay.Up);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: delay-relay DELAY_MS PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    RelayState relay;
    relay.DelayNs = std::int64_t(std::atoi(argv[1])) * 1000000;
    termios found;
    if (tcgetattr(relay.Terminal, &found) != 0) {
        std::fputs("delay-relay: standard input is not a terminal\n", stderr);
        return 2;
    }
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGWINCH);
    sigaddset(&watched, SIGCHLD);
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    relay.Signals = signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
    relay.Child = StartProgram(relay, argv + 2, found);
    if (relay.Child < 0) {
        std::fputs("delay-relay: no pseudo-terminal\n", stderr);
        return 2;
    }
    WritePid(relay.Child);
    termios raw = found;
    cfmakeraw(&raw);
    tcsetattr(relay.Terminal, TCSANOW, &raw);
    Carry(relay);
    tcsetattr(relay.Terminal, TCSADRAIN, &found);
    return relay.Status;
}
