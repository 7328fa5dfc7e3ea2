// bench-spawn FD PROGRAM [ARGS...]: runs PROGRAM as its child and reports on
// descriptor FD, first "pid N" as soon as the child runs, then, once it has
// ended, "status S wall_ns W utime_us U stime_us T maxrss_kb M".
//
// A child's peak resident set includes what its parent had when it forked,
// so the harness, which is large, starts its programs through this small
// static one: the figure is then the program's own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000 + now.tv_nsec;
}

void Report(int fd, const char* text, int length) {
    while (length > 0) {
        ssize_t written = write(fd, text, std::size_t(length));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        length -= int(written);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-spawn FD PROGRAM [ARGS...]\n");
        return 2;
    }
    int fd = std::atoi(argv[1]);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    long long start = Now();
    pid_t child = fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    char line[256];
    int length = std::snprintf(line, sizeof line, "pid %d\n", int(child));
    Report(fd, line, length);

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    long long wall = Now() - start;
    auto micros = [](const timeval& time) {
        return (long long)time.tv_sec * 1000000 + time.tv_usec;
    };
    length = std::snprintf(
        line, sizeof line, "status %d wall_ns %lld utime_us %lld stime_us %lld maxrss_kb %ld\n",
        status, wall, micros(usage.ru_utime), micros(usage.ru_stime), usage.ru_maxrss);
    Report(fd, line, length);
    return 0;
}
