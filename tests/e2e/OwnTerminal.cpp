#include "e2e/OwnTerminal.h"

#include "e2e/TmuxSession.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The session leader starts the program in a group of its own and leaves
// it, so that nothing in the session is its parent.
[[noreturn]] void StartInTheBackground(int pidPipe) {
    pid_t middle = fork();
    if (middle == 0) {
        setpgid(0, 0);
        pid_t program = fork();
        if (program == 0) {
            execl(KORVID_BINARY, KORVID_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        ssize_t ignored = write(pidPipe, &program, sizeof program);
        (void)ignored;
        _exit(0);
    }
    waitpid(middle, nullptr, 0);
    for (;;) {
        pause();
    }
}

} // namespace

OwnTerminal::OwnTerminal(const TerminalSetup& setup) {
    // The program, a grandchild in the background case, is reaped here.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int pids[2];
    if (pipe(pids) != 0) {
        return;
    }
    winsize size = {25, 80, 0, 0};
    pid_t child = forkpty(&Master, nullptr, nullptr, &size);
    if (child == 0) {
        close(pids[0]);
        if (chdir(setup.Directory.c_str()) != 0) {
            _exit(126);
        }
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        if (!setup.Background) {
            execl(KORVID_BINARY, KORVID_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        StartInTheBackground(pids[1]);
    }
    close(pids[1]);
    Pid = child;
    if (setup.Background) {
        Leader = child;
        if (read(pids[0], &Pid, sizeof Pid) != sizeof Pid) {
            Pid = -1;
        }
    }
    close(pids[0]);
    if (setup.Read) {
        Reader = std::thread([this, delay = setup.AnswerDelay] { ReadAndAnswer(delay); });
    }
}

OwnTerminal::~OwnTerminal() {
    for (pid_t pid : {Pid, Leader}) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Finished = true;
    if (Reader.joinable()) {
        Reader.join();
    }
    close(Master);
}

void OwnTerminal::ReadAndAnswer(std::chrono::milliseconds delay) {
    constexpr std::string_view Question = "\x1b[5n";
    std::vector<Clock::time_point> due;
    std::size_t scanned = 0;
    while (!Finished) {
        if (Busy) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        pollfd fd = {Master, POLLIN, 0};
        if (poll(&fd, 1, 1) > 0) {
            char bytes[4096];
            ssize_t got = read(Master, bytes, sizeof bytes);
            if (got <= 0) {
                return; // the program has gone
            }
            std::lock_guard<std::mutex> hold(Lock);
            Output.append(bytes, std::size_t(got));
            for (std::size_t at; (at = Output.find(Question, scanned)) != std::string::npos;) {
                due.push_back(Clock::now() + delay);
                scanned = at + Question.size();
            }
        }
        while (!due.empty() && Clock::now() >= due.front()) {
            if (Answering) {
                ssize_t ignored = write(Master, "\x1b[0n", 4);
                (void)ignored;
            }
            due.erase(due.begin());
        }
    }
}

std::string OwnTerminal::Seen() const {
    std::lock_guard<std::mutex> hold(Lock);
    return Output;
}

bool OwnTerminal::AwaitOutput(const std::function<bool(const std::string&)>& ready,
                              std::chrono::milliseconds limit) const {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (ready(Seen())) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

void OwnTerminal::TypeOnceRaw(std::string_view keys) const {
    AwaitOutput([](const std::string& seen) { return !seen.empty(); });
    Type(keys);
}

void OwnTerminal::Type(std::string_view keys) const {
    while (!keys.empty()) {
        ssize_t written = write(Master, keys.data(), keys.size());
        if (written <= 0) {
            return;
        }
        keys.remove_prefix(std::size_t(written));
    }
}

int OwnTerminal::StatusWithin(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(Pid, &status, WNOHANG) == Pid) {
            Pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(1ms);
    }
    return -1;
}

int OwnTerminal::Unread() const {
    int slave = open(ptsname(Master), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    int count = 0;
    if (slave < 0 || ioctl(slave, FIONREAD, &count) != 0) {
        count = -1;
    }
    if (slave >= 0) {
        close(slave);
    }
    return count;
}

int OwnTerminal::Unshown() const {
    int count = 0;
    return ioctl(Master, FIONREAD, &count) == 0 ? count : -1;
}

SeenScreen ShownByTmux(const std::string& bytes) {
    TestDirectory dir;
    std::ofstream(dir.File("output"), std::ios::binary) << bytes;
    TmuxSession replay("stty raw -echo; cat " + ShellQuote(dir.File("output")));
    replay.WaitForExit();
    return ParseCapture(replay.ScreenWithColours());
}
