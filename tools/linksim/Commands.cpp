#include "Commands.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the child: standard input from /dev/null, the output to `out` (or
// /dev/null when it is -1), then the program.
[[noreturn]] void BecomeCommand(char** argv, int out) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out >= 0 ? out : devnull, 1);
    dup2(out >= 0 ? out : devnull, 2);
    execv(argv[0], argv);
    _exit(127);
}

int OpenLog(const std::string& log) {
    return log.empty() ? -1 : open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

int ExitStatusOf(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::vector<char*> ArgumentPointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

pid_t SpawnCommand(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> pointers = ArgumentPointers(argv);
    int out = OpenLog(log);
    pid_t child = fork();
    if (child == 0) {
        BecomeCommand(pointers.data(), out);
    }
    if (out >= 0) {
        close(out);
    }
    return child;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& log) {
    pid_t child = SpawnCommand(argv, log);
    return child < 0 ? -1 : ExitStatusOf(child);
}

int RunCommandFor(const std::vector<std::string>& argv, std::string& output) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    std::vector<char*> pointers = ArgumentPointers(argv);
    pid_t child = fork();
    if (child == 0) {
        BecomeCommand(pointers.data(), pipeFds[1]);
    }
    close(pipeFds[1]);
    char bytes[4096];
    ssize_t count;
    while ((count = read(pipeFds[0], bytes, sizeof bytes)) != 0) {
        if (count > 0) {
            output.append(bytes, std::size_t(count));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    return child < 0 ? -1 : ExitStatusOf(child);
}

void EndCommand(pid_t child, int graceMs) {
    if (child <= 0) {
        return;
    }
    kill(child, SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 10) {
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            return;
        }
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
}
