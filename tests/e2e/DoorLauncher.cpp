#include "e2e/DoorLauncher.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void Exec(const LaunchSetup& setup) {
    if (!setup.Directory.empty() && chdir(setup.Directory.c_str()) != 0) {
        _exit(126);
    }
    std::vector<char*> argv = Pointers(setup.Arguments);
    std::vector<char*> envp = Pointers(setup.Environment);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

int StatusOf(int waited) {
    return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

} // namespace

PtyProcess::PtyProcess(const LaunchSetup& setup) {
    termios settings{};
    settings.c_iflag = ICRNL | IXON;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS8 | CREAD;
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VQUIT] = 28;
    settings.c_cc[VERASE] = 127;
    settings.c_cc[VKILL] = 21;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (setup.Raw) {
        cfmakeraw(&settings);
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(setup.Columns);
    size.ws_row = static_cast<unsigned short>(setup.Rows);
    Started = std::chrono::steady_clock::now();
    Pid = forkpty(&Master, nullptr, &settings, &size);
    if (Pid == 0) {
        Exec(setup);
    }
    fcntl(Master, F_SETFD, FD_CLOEXEC);
}

PtyProcess::~PtyProcess() {
    if (Pid > 0 && !Exited()) {
        kill(Pid, SIGKILL);
        Reap(true);
    }
    if (Master >= 0) {
        close(Master);
    }
}

void PtyProcess::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        ssize_t written = write(Master, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(std::size_t(written));
    }
}

void PtyProcess::Reap(bool wait) {
    int waited = 0;
    if (Status < 0 && waitpid(Pid, &waited, wait ? 0 : WNOHANG) == Pid) {
        Status = StatusOf(waited);
        Ended = std::chrono::steady_clock::now();
    }
}

bool PtyProcess::Pump(std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    bool open = true;
    do {
        pollfd ready = {Master, POLLIN, 0};
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           end - std::chrono::steady_clock::now())
                           .count());
        if (poll(&ready, 1, left > 0 ? left : 0) > 0) {
            char bytes[4096];
            ssize_t got = read(Master, bytes, sizeof bytes);
            if (got > 0) {
                Output.append(bytes, std::size_t(got));
                continue;
            }
            // EIO: every descriptor of the other side has been closed.
            open = false;
        }
        Reap(false);
    } while (open && std::chrono::steady_clock::now() < end);
    return open;
}

bool PtyProcess::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (!Pump(20ms) && !done()) {
            std::this_thread::sleep_for(5ms);
        }
    }
    return true;
}

bool PtyProcess::WaitForExit(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!Exited() && std::chrono::steady_clock::now() < end) {
        Pump(20ms);
        Reap(false);
    }
    // What it wrote last: until the pseudo-terminal has no writer left.
    auto drain = std::chrono::steady_clock::now() + 2s;
    while (Exited() && Pump(20ms) && std::chrono::steady_clock::now() < drain) {
    }
    return Exited();
}

std::string PtyProcess::Settings() const {
    termios now{};
    tcgetattr(Master, &now);
    return std::to_string(now.c_iflag) + ":" + std::to_string(now.c_oflag) + ":" +
           std::to_string(now.c_cflag) + ":" + std::to_string(now.c_lflag);
}

PlainProcess::PlainProcess(const LaunchSetup& setup, int keptFd) {
    Started = std::chrono::steady_clock::now();
    Pid = fork();
    if (Pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        fcntl(keptFd, F_SETFD, 0);
        Exec(setup);
    }
}

PlainProcess::~PlainProcess() {
    if (Pid > 0 && !Exited()) {
        kill(Pid, SIGKILL);
        int waited = 0;
        waitpid(Pid, &waited, 0);
    }
}

bool PlainProcess::Poll() {
    int waited = 0;
    if (Status < 0 && waitpid(Pid, &waited, WNOHANG) == Pid) {
        Status = StatusOf(waited);
        Ended = std::chrono::steady_clock::now();
    }
    return Exited();
}

std::string Door32Sys(int commType, int handle, int minutesLeft, int emulation, int node) {
    return Lines({std::to_string(commType), std::to_string(handle), "38400", "Test Board v1.0",
                  "17", "Quill Feather", "Quill", "20", std::to_string(minutesLeft),
                  std::to_string(emulation), std::to_string(node)});
}

std::string DoorSys(int node, int secondsLeft, const std::string& graphics) {
    std::vector<std::string> lines = {"COM1:",
                                      "38400",
                                      "8",
                                      std::to_string(node),
                                      "38400",
                                      "Y",
                                      "N",
                                      "Y",
                                      "Y",
                                      "Quill Feather",
                                      "Harbour Town",
                                      "000 000-0000",
                                      "000 000-0000",
                                      "SECRET",
                                      "20",
                                      "12",
                                      "01/01/99",
                                      std::to_string(secondsLeft),
                                      std::to_string(secondsLeft / 60),
                                      graphics,
                                      "25",
                                      "Y"};
    while (lines.size() < 52) {
        lines.push_back("0");
    }
    return Lines(lines);
}
