// linksim-after REPORT LISTEN_MS PROGRAM [ARGS...]: runs PROGRAM, then
// listens on the terminal for LISTEN_MS as the shell that would take over
// there, and writes REPORT: the program's exit status, when it ended
// (CLOCK_MONOTONIC ns), and every byte that reached the terminal after it
// (which the shell would have read as typed). Exits with the program's
// status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

long long Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000 + now.tv_nsec;
}

// Whatever reaches the terminal within `listenMs`, in raw mode so that a
// partial line counts too.
std::string Listen(int listenMs) {
    std::string heard;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0) {
        return heard;
    }
    termios saved;
    bool settings = tcgetattr(tty, &saved) == 0;
    if (settings) {
        termios raw = saved;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(tty, TCSANOW, &raw);
    }
    long long end = Now() + (long long)listenMs * 1000000;
    for (long long now = Now(); now < end; now = Now()) {
        pollfd fd{tty, POLLIN, 0};
        if (poll(&fd, 1, int((end - now) / 1000000) + 1) <= 0) {
            continue;
        }
        char bytes[256];
        ssize_t count = read(tty, bytes, sizeof bytes);
        if (count > 0) {
            heard.append(bytes, std::size_t(count));
        } else if (count < 0 && errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    if (settings) {
        tcsetattr(tty, TCSANOW, &saved);
    }
    close(tty);
    return heard;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: linksim-after REPORT LISTEN_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    long long ended = Now();
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::string heard = Listen(std::atoi(argv[2]));

    std::string temporary = std::string(argv[1]) + ".part";
    FILE* report = std::fopen(temporary.c_str(), "wb");
    if (report != nullptr) {
        std::fprintf(report, "status %d\nexit_ns %lld\nleftover %zu\n", exitStatus, ended,
                     heard.size());
        std::fwrite(heard.data(), 1, heard.size(), report);
        std::fclose(report);
        std::rename(temporary.c_str(), argv[1]);
    }
    return exitStatus;
}
