/*
 * Runs programs through the small spawner and gathers their output and resource use. StartPtyRun
 * comes first and fills in the descriptors that the other calls on a run use; writing and reading
 * can then alternate, and FinishPtyRun drains, reaps and closes. Two channels stay apart: the
 * master carries the terminal's bytes, the report pipe carries two lines, the pid at the start and
 * the usage at the end.
 */
#include "PtyRun.h"

#include "Relay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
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

const char* const SpawnBinary = KORVID_SPAWN_BINARY;
// The fdText arguments below spell this number out, so they must change with it.
constexpr int ReportFd = 3;

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeSpawner(const char* slaveName, int reportWrite, const std::string& program,
                                char** environment, const std::string& directory) {
    if (!BecomeTerminalSession(slaveName)) {
        _exit(126);
    }
    if (reportWrite != ReportFd) {
        dup2(reportWrite, ReportFd);
        close(reportWrite);
    }
    if (chdir(directory.c_str()) != 0) {
        _exit(126);
    }
    char fdText[] = "3";
    char* arguments[] = {const_cast<char*>("bench-spawn"), fdText,
                         const_cast<char*>(program.c_str()), nullptr};
    execve(SpawnBinary, arguments, environment);
    _exit(127);
}

// Takes one byte at a time so that nothing past the newline is consumed: the usage line stays in
// the pipe for a later call. End of file or an error returns what has come so far, perhaps
// nothing.
std::string ReadReportLine(int fd) {
    std::string line;
    char byte;
    for (;;) {
        ssize_t count = read(fd, &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0 || byte == '\n') {
            return line;
        }
        line += byte;
    }
}

// Reads name and value pairs, so "status 0 wall_ns 5000000" sets Status and WallNs and leaves the
// rest at their defaults. An empty line leaves Known false.
ChildUsage ParseUsage(const std::string& line) {
    ChildUsage usage;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        if (word == "status") {
            in >> usage.Status;
            usage.Known = true;
        } else if (word == "wall_ns") {
            in >> usage.WallNs;
        } else if (word == "utime_us") {
            in >> usage.UserUs;
        } else if (word == "stime_us") {
            in >> usage.SystemUs;
        } else if (word == "maxrss_kb") {
            in >> usage.MaxRssKb;
        }
    }
    return usage;
}

} // namespace

std::int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool StartPtyRun(PtyRun& run, const std::string& program,
                 const std::vector<std::string>& environment, const std::string& directory) {
    // Non-blocking: ReadOutput waits in poll first, and a read then takes
    // what is there.
    int master;
    std::string slaveName;
    if (!OpenPseudoTerminal(master, slaveName)) {
        return false;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    // Built before the fork, since allocating is not async-signal-safe. The pointers borrow the
    // strings of `environment`.
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // The write end loses its close-on-exec when dup2 moves it to 3.
        int reportWrite = report[1];
        // Already on 3, the descriptor is not moved by dup2, so its close-on-exec flag has to be
        // cleared here or the report would close at exec.
        if (reportWrite == ReportFd) {
            fcntl(reportWrite, F_SETFD, 0);
        }
        BecomeSpawner(slaveName.c_str(), reportWrite, program, envp.data(), directory);
    }
    // With this copy left open, a child that died before reporting would never give end of file,
    // and the read below would hang.
    close(report[1]);
    run.Spawner = child;
    run.Master = master;
    run.Report = report[0];
    std::string first = ReadReportLine(run.Report);
    if (first.rfind("pid ", 0) != 0) {
        return false;
    }
    // "pid 1234" gives 1234. The spawner sends this line without waiting for the program's exec,
    // so a program that cannot be executed still counts as started and shows later as exit code
    // 127 in Usage.Status.
    run.Program = pid_t(std::atoi(first.c_str() + 4));
    return true;
}

void WriteKeys(PtyRun& run, std::string_view keys) {
    while (!keys.empty()) {
        ssize_t written = write(run.Master, keys.data(), keys.size());
        // The terminal's input is full: wait for room, then try the same keys again.
        if (written < 0 && errno == EAGAIN) {
            pollfd fd{run.Master, POLLOUT, 0};
            poll(&fd, 1, 100);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        keys.remove_prefix(std::size_t(written));
    }
}

bool ReadOutput(PtyRun& run, int timeoutMs) {
    if (run.Closed) {
        return false;
    }
    pollfd fd{run.Master, POLLIN, 0};
    int ready = poll(&fd, 1, timeoutMs);
    // A timeout also returns true, so callers that need to know whether bytes came compare Chunks.
    if (ready <= 0) {
        return true;
    }
    std::int64_t now = NowNs();
    char buffer[65536];
    ssize_t count = read(run.Master, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (count <= 0) {
        run.Closed = true; // EIO: every slave descriptor has gone
        return false;
    }
    // Offsets into Bytes, the end exclusive: 40 bytes read after 100 give 100 to 140.
    std::size_t begin = run.Bytes.size();
    run.Bytes.append(buffer, std::size_t(count));
    run.Chunks.push_back({now, begin, run.Bytes.size()});
    if (run.AnswersPalette) {
        WriteKeys(run, TakeInPalette(run.Palette, std::string_view(buffer, std::size_t(count))));
    }
    return true;
}

void WaitForQuiet(PtyRun& run, int quietMs) {
    for (;;) {
        std::size_t before = run.Chunks.size();
        // Each new chunk starts the wait afresh.
        if (!ReadOutput(run, quietMs) || run.Chunks.size() == before) {
            return;
        }
    }
}

void FinishPtyRun(PtyRun& run) {
    // The timeout bounds one poll, not the loop, which ends only when the terminal closes.
    // Draining comes before the report because a program blocked on a full terminal could not
    // exit.
    while (ReadOutput(run, 10000)) {
    }
    run.Usage = ParseUsage(ReadReportLine(run.Report));
    int status;
    waitpid(run.Spawner, &status, 0);
    close(run.Report);
    close(run.Master);
}

ChildUsage RunPlain(const std::string& program) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(report[1], ReportFd);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        char fdText[] = "3";
        char* arguments[] = {const_cast<char*>("bench-spawn"), fdText,
                             const_cast<char*>(program.c_str()), nullptr};
        execv(SpawnBinary, arguments);
        _exit(127);
    }
    close(report[1]);
    // The pid line, read only to reach the usage line behind it.
    ReadReportLine(report[0]);
    ChildUsage usage = ParseUsage(ReadReportLine(report[0]));
    close(report[0]);
    int status;
    waitpid(child, &status, 0);
    return usage;
}

std::int64_t ProcessCpuNs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    // Stays -1 when the file cannot be opened, as for a process that has gone.
    std::int64_t runNs = -1;
    in >> runNs;
    return runNs;
}
