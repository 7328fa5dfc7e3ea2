#include "e2e/TmuxSession.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> SessionCount{0};

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        unsetenv("TMUX");
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    ProcessResult result;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        result.Output.append(buffer, std::size_t(count));
    }
    close(pipeFds[0]);
    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    result.Status = StatusOf(waitStatus);
    return result;
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

const std::string& TmuxSocket() {
    static const std::string socket = "korvid-e2e-" + std::to_string(getpid());
    return socket;
}

namespace {

// Idle panes wait a day: whatever a failed test left behind goes with the
// server when the test process ends.
struct ServerReaper {
    std::string Socket = TmuxSocket();
    ~ServerReaper() {
        RunProcess({"sh", "-c", "tmux -L " + ShellQuote(Socket) + " kill-server 2>/dev/null"});
    }
};

} // namespace

TmuxSession::TmuxSession(const std::string& shellCommand, const TmuxOptions& options)
    : Name("s" + std::to_string(++SessionCount)) {
    static ServerReaper reaper;
    std::string command =
        "env -u COLORTERM -u XTERM_VERSION -u TMUX TERM=" + ShellQuote(options.Term);
    for (const auto& [name, value] : options.Environment) {
        command += " " + ShellQuote(name + "=" + value);
    }
    // The pane's shell stays, idle, once the command has ended, so the screen
    // and the cursor stay as the command left them. (A pane left dead with
    // remain-on-exit would get tmux's own notice written over it.)
    command += " sh -c " + ShellQuote(shellCommand) + "; echo $? > " +
               ShellQuote(Files.File("status")) + "; exec sleep 86400";
    std::vector<std::string> arguments = {"tmux",
                                          "-L",
                                          TmuxSocket(),
                                          "-f",
                                          "/dev/null",
                                          "new-session",
                                          "-d",
                                          "-s",
                                          Name,
                                          "-x",
                                          std::to_string(options.Columns),
                                          "-y",
                                          std::to_string(options.Rows)};
    if (!options.Directory.empty()) {
        arguments.insert(arguments.end(), {"-c", options.Directory});
    }
    arguments.insert(arguments.end(), {command, ";", "set-option", "-t", Name, "status", "off"});
    ProcessResult started = RunProcess(arguments);
    if (started.Status != 0) {
        throw std::runtime_error("tmux new-session failed");
    }
}

TmuxSession::~TmuxSession() {
    RunProcess({"tmux", "-L", TmuxSocket(), "kill-session", "-t", Name});
}

std::string TmuxSession::Tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"tmux", "-L", TmuxSocket()});
    return RunProcess(arguments).Output;
}

std::string TmuxSession::Screen() const {
    return Trimmed(Tmux({"capture-pane", "-p", "-t", Name}));
}

std::vector<std::string> TmuxSession::ScreenLines() const {
    std::vector<std::string> lines;
    std::string screen = Screen();
    std::size_t start = 0;
    while (start < screen.size()) {
        std::size_t end = screen.find('\n', start);
        if (end == std::string::npos) {
            end = screen.size();
        }
        lines.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string TmuxSession::ScreenWithColours() const {
    return Trimmed(Tmux({"capture-pane", "-p", "-e", "-t", Name}));
}

std::string TmuxSession::Line(int row) const {
    std::vector<std::string> lines = ScreenLines();
    return row >= 1 && row <= int(lines.size()) ? lines[std::size_t(row - 1)] : "";
}

void TmuxSession::SendBytes(std::string_view bytes) const {
    std::vector<std::string> arguments = {"send-keys", "-t", Name, "-H"};
    static const char* digits = "0123456789abcdef";
    for (unsigned char byte : bytes) {
        arguments.push_back({digits[byte >> 4], digits[byte & 15]});
    }
    Tmux(arguments);
}

void TmuxSession::Resize(int columns, int rows) const {
    Tmux({"resize-window", "-t", Name, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

bool TmuxSession::WaitFor(const std::function<bool(const std::string& screen)>& ready,
                          std::chrono::milliseconds timeout) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready(Screen())) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

bool TmuxSession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) const {
    return WaitFor(
        [text](const std::string& screen) { return screen.find(text) != std::string::npos; },
        timeout);
}

std::string TmuxSession::Query(std::string_view format) const {
    return Trimmed(Tmux({"display-message", "-p", "-t", Name, std::string(format)}));
}

bool TmuxSession::WaitForExit(std::chrono::milliseconds timeout) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (ExitStatus() < 0) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

int TmuxSession::ExitStatus() const {
    std::string status = Files.Read("status");
    if (status.empty() || status.back() != '\n') {
        return -1; // not ended, or not yet written out
    }
    return std::stoi(status);
}
