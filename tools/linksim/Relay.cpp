#include "Relay.h"

#include "Commands.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const AfterExitBinary = LINKSIM_AFTER_BINARY;

constexpr std::int64_t Ms = 1'000'000;

// While the program runs the relay looks this often whether it has ended.
constexpr std::int64_t ChildCheckNs = 5'000'000;

// In the child, between fork and exec: says on standard error which step
// failed and its errno, with write alone, and ends with 126 (a run that
// ends so is otherwise hard to tell from the program's own failure).
[[noreturn]] void FailBeforeExec(const char* step) {
    int error = errno;
    char digits[12];
    int at = int(sizeof digits);
    do {
        digits[--at] = char('0' + error % 10);
        error /= 10;
    } while (error > 0 && at > 0);
    const char prefix[] = "linksim: before exec: ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, step, std::strlen(step));
    (void)!write(2, ", errno ", 8);
    (void)!write(2, digits + at, std::size_t(int(sizeof digits) - at));
    (void)!write(2, "\n", 1);
    _exit(126);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeProgram(const char* slaveName, char** arguments, char** environment,
                                const char* directory) {
    if (!BecomeTerminalSession(slaveName)) {
        FailBeforeExec("taking the terminal");
    }
    if (directory[0] != '\0' && chdir(directory) != 0) {
        FailBeforeExec("changing directory");
    }
    execve(arguments[0], arguments, environment);
    _exit(127);
}

void SendBack(Relay& relay, std::string_view bytes, std::int64_t when) {
    relay.UpStream.append(bytes);
    SendOverLink(relay.Up, bytes.size(), when);
}

void DeliverDown(Relay& relay, std::int64_t now) {
    LinkSlice slice;
    std::size_t from = relay.Down.Arrived;
    while (TakeArrival(relay.Down, now, slice)) {
        std::string_view bytes(relay.Record.Output.data() + from, slice.End - from);
        from = slice.End;
        TakenIn taken = TakeIn(relay.Far, bytes);
        relay.Record.Arrived.push_back({slice.Arrival, slice.End, taken.Visible});
        if (taken.Visible) {
            relay.LastVisible = slice.Arrival;
        }
        if (!taken.Replies.empty()) {
            SendBack(relay, taken.Replies, slice.Arrival);
        }
        relay.Record.Answers += taken.Queries;
    }
}

void DeliverUp(Relay& relay, std::int64_t now) {
    LinkSlice slice;
    while (TakeArrival(relay.Up, now, slice)) {
        while (relay.UpWritten < slice.End) {
            ssize_t written = write(relay.Master, relay.UpStream.data() + relay.UpWritten,
                                    slice.End - relay.UpWritten);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                break; // the terminal's input is full: the rest waits in the link
            }
            relay.UpWritten += std::size_t(written);
        }
        std::int64_t written = RelayNow();
        for (KeyTrip& key : relay.Record.Keys) {
            if (key.Arrived == 0 && key.End <= relay.UpWritten) {
                key.Arrived = written;
            }
        }
    }
}

// How much one read takes when the terminal reads only as fast as the link
// goes: two milliseconds of the link's time.
std::size_t PaceBytes(const LinkShape& shape) {
    if (shape.BitsPerSecond == 0) {
        return 65536;
    }
    return std::max<std::size_t>(16, std::size_t(shape.BitsPerSecond / 4000));
}

bool ReadingWanted(const Relay& relay, std::int64_t now) {
    return relay.Options.DrainAtOnce || relay.Down.BusyUntil <= now;
}

// False when nothing more was there. Stamped when read, not when the pump
// went round: a key written into the terminal since may already have been
// answered, and what answers it must not seem older than the key.
bool ReadProgramOnce(Relay& relay) {
    char bytes[65536];
    std::size_t wanted = relay.Options.DrainAtOnce
                             ? sizeof bytes
                             : std::min(sizeof bytes, PaceBytes(relay.Options.Link));
    ssize_t count = read(relay.Master, bytes, wanted);
    if (count <= 0) {
        return false;
    }
    std::int64_t now = RelayNow();
    relay.Record.Output.append(bytes, std::size_t(count));
    relay.Record.Written.push_back({now, relay.Record.Output.size()});
    SendOverLink(relay.Down, std::size_t(count), now);
    return true;
}

void ReadProgram(Relay& relay, std::int64_t now) {
    while (ReadingWanted(relay, now) && ReadProgramOnce(relay)) {
        if (!relay.Options.DrainAtOnce) {
            return;
        }
    }
}

void ReadReport(Relay& relay) {
    std::ifstream in(relay.ReportPath, std::ios::binary);
    std::string word;
    std::size_t leftover = 0;
    while (in >> word) {
        if (word == "status") {
            in >> relay.Record.Status;
            relay.Record.Ended = true;
        } else if (word == "exit_ns") {
            in >> relay.Record.ProgramExit;
        } else if (word == "leftover") {
            in >> leftover;
            in.get();
            relay.Record.Leftover.resize(leftover);
            in.read(relay.Record.Leftover.data(), std::streamsize(leftover));
            break;
        }
    }
}

void CheckChild(Relay& relay) {
    if (relay.ChildDone) {
        return;
    }
    int status;
    if (waitpid(relay.Child, &status, WNOHANG) == relay.Child) {
        relay.ChildDone = true;
        ReadReport(relay);
        if (!relay.Record.Ended) {
            relay.Record.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
}

bool Finished(const Relay& relay) {
    return relay.ChildDone && relay.Down.InFlight.empty() && relay.Up.InFlight.empty();
}

} // namespace

bool OpenPseudoTerminal(int& master, std::string& slaveName) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) {
            close(master);
        }
        return false;
    }
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master, TIOCSWINSZ, &size);
    slaveName = ptsname(master);
    return true;
}

bool BecomeTerminalSession(const char* slaveName, const termios* settings) {
    setsid();
    int slave = open(slaveName, O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
        return false;
    }
    termios wanted;
    if (settings != nullptr) {
        wanted = *settings;
    } else {
        tcgetattr(slave, &wanted);
        cfmakeraw(&wanted);
    }
    tcsetattr(slave, TCSANOW, &wanted);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) {
        close(slave);
    }
    return true;
}

std::int64_t RelayNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::vector<std::string> AfterExitCommand(const std::string& reportPath, int listenMs,
                                          const std::vector<std::string>& program) {
    std::vector<std::string> command = {AfterExitBinary, reportPath, std::to_string(listenMs)};
    command.insert(command.end(), program.begin(), program.end());
    return command;
}

bool StartRelay(Relay& relay, const RelayOptions& options, const std::vector<std::string>& command,
                const std::string& reportPath) {
    relay.Options = options;
    relay.Down.Shape = options.Link;
    relay.Up.Shape = options.Link;
    relay.Far.AnswersStatus = options.TerminalAnswers;
    relay.Far.AnswersModes = options.TerminalAnswersModes;
    relay.Far.KeepsPalette = options.TerminalKeepsPalette;
    relay.ReportPath = reportPath;
    std::remove(reportPath.c_str());
    int master;
    std::string slaveName;
    if (!OpenPseudoTerminal(master, slaveName)) {
        return false;
    }
    relay.Slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::vector<char*> arguments = ArgumentPointers(command);
    std::vector<char*> environment = ArgumentPointers(options.Environment);
    relay.Record.Start = RelayNow();
    pid_t child = fork();
    if (child < 0) {
        close(master);
        return false;
    }
    if (child == 0) {
        BecomeProgram(slaveName.c_str(), arguments.data(), environment.data(),
                      options.Directory.c_str());
    }
    relay.Child = child;
    relay.Master = master;
    relay.LastVisible = relay.Record.Start;
    return true;
}

bool PumpRelay(Relay& relay, std::int64_t until) {
    for (;;) {
        std::int64_t now = RelayNow();
        DeliverDown(relay, now);
        DeliverUp(relay, now);
        ReadProgram(relay, now);
        CheckChild(relay);
        if (relay.ChildDone) {
            ReadProgram(relay, now); // the last bytes the program wrote
        }
        if (Finished(relay)) {
            return false;
        }
        if (now >= until) {
            return true;
        }
        std::int64_t wake = std::min({until, NextArrival(relay.Down), NextArrival(relay.Up)});
        if (!relay.ChildDone) {
            wake = std::min(wake, now + ChildCheckNs);
        }
        bool reading = ReadingWanted(relay, now);
        if (!reading) {
            wake = std::min(wake, relay.Down.BusyUntil);
        }
        std::int64_t wait = std::max<std::int64_t>(wake - now, 0);
        timespec timeout{time_t(wait / 1000000000), long(wait % 1000000000)};
        pollfd fd{relay.Master, short(reading ? POLLIN : 0), 0};
        ppoll(&fd, 1, &timeout, nullptr);
    }
}

void TypeAtFarEnd(Relay& relay, std::string_view keys) {
    std::int64_t now = RelayNow();
    SendBack(relay, keys, now);
    relay.Record.Keys.push_back({now, 0, relay.UpStream.size(), keys.empty() ? '\0' : keys.back()});
}

std::int64_t WaitForSettled(Relay& relay, std::int64_t quietNs, std::int64_t limitNs) {
    std::int64_t called = RelayNow();
    std::int64_t limit = called + limitNs;
    for (;;) {
        std::int64_t now = RelayNow();
        std::int64_t quietSince = std::max(called, relay.LastVisible);
        bool quiet = now - quietSince >= quietNs && BytesInFlight(relay.Down) == 0;
        if (quiet || now >= limit) {
            return relay.LastVisible;
        }
        std::int64_t until = std::min(limit, std::max(quietSince + quietNs, now + 1000000));
        if (!PumpRelay(relay, until)) {
            return relay.LastVisible;
        }
    }
}

void WaitForFirstVisible(Relay& relay, std::int64_t limitNs) {
    std::int64_t limit = RelayNow() + limitNs;
    auto seen = [&relay] {
        return std::any_of(relay.Record.Arrived.begin(), relay.Record.Arrived.end(),
                           [](const ArrivedChunk& chunk) { return chunk.Visible; });
    };
    while (!seen() && RelayNow() < limit && PumpRelay(relay, std::min(limit, RelayNow() + Ms))) {
    }
}

std::int64_t WaitForLetter(Relay& relay, std::size_t from, char letter, std::int64_t limitNs) {
    std::int64_t limit = RelayNow() + limitNs;
    std::size_t checked = relay.Record.Arrived.size();
    for (;;) {
        for (; checked < relay.Record.Arrived.size(); ++checked) {
            const ArrivedChunk& chunk = relay.Record.Arrived[checked];
            if (chunk.End > from &&
                ShowsLetter(std::string_view(relay.Record.Output).substr(from, chunk.End - from),
                            letter)) {
                return chunk.Time;
            }
        }
        if (RelayNow() >= limit || !PumpRelay(relay, std::min(limit, RelayNow() + 1000000))) {
            return -1;
        }
    }
}

bool FinishRelay(Relay& relay, std::int64_t limitNs) {
    std::int64_t limit = RelayNow() + limitNs;
    while (PumpRelay(relay, limit)) {
        if (RelayNow() >= limit) {
            break;
        }
    }
    bool finished = Finished(relay);
    if (!relay.ChildDone) {
        kill(relay.Child, SIGKILL);
        int status;
        waitpid(relay.Child, &status, 0);
        relay.ChildDone = true;
        ReadReport(relay);
    }
    close(relay.Master);
    close(relay.Slave);
    relay.Master = relay.Slave = -1;
    return finished;
}
