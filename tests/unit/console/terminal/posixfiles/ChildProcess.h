// Helpers for tests that need a real failure: a scratch directory, and a body
// run in a forked child (which may change its user, limits or mounts) whose
// standard output and exit status the test then looks at.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildOutcome {
    int Status = -1; // the exit status, or 128 + the signal that ended it
    bool Skipped = false;
    std::string Stdout; // or, when skipped, why
};

constexpr int SkipStatus = 254;
constexpr const char* SkipMark = "\x01skip: ";

// Ends the child, telling the test that what it needs cannot be set up here.
[[noreturn]] inline void SkipChild(const std::string& reason) {
    std::string text = SkipMark + reason + ": " + std::strerror(errno);
    (void)!write(STDOUT_FILENO, text.data(), text.size());
    _exit(SkipStatus);
}

// Runs `body` in a child with standard output on a pipe; a body that returns
// ends the child with status 0.
inline ChildOutcome RunInChild(const std::function<void()>& body) {
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        close(out[1]);
        body();
        _exit(0);
    }
    close(out[1]);
    ChildOutcome outcome;
    char chunk[512];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        outcome.Stdout.append(chunk, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (outcome.Status == SkipStatus && outcome.Stdout.rfind(SkipMark, 0) == 0) {
        outcome.Skipped = true;
        outcome.Stdout.erase(0, std::strlen(SkipMark));
    }
    return outcome;
}

// A fresh directory, removed with everything in it at the end of the test.
struct ScratchDir {
    std::filesystem::path Path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvid-files-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        }
        Path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(Path, ignored);
    }
    std::string operator/(const std::string& name) const { return (Path / name).string(); }
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// --- In the child -----------------------------------------------------------------

inline void EnterDirectory(const std::string& path) {
    if (chdir(path.c_str()) != 0) {
        SkipChild("cannot enter " + path);
    }
}

// Drops root to the unprivileged user 65534 (the tests run as root in CI);
// an unprivileged test run is already what is needed.
inline void BecomeUnprivileged() {
    if (geteuid() != 0) {
        return;
    }
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
        SkipChild("cannot drop to user 65534");
    }
}

inline bool WriteProcFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return whole;
}

// A mount namespace of the child's own, so that its mounts vanish with it:
// directly when privileged, else inside a user namespace of its own.
inline void EnterPrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0) {
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            SkipChild("no mount namespace");
        }
        WriteProcFile("/proc/self/setgroups", "deny");
        if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            SkipChild("cannot map the user namespace");
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        SkipChild("cannot make the mounts private");
    }
}

inline void MountTmpfs(const std::string& path, const char* options) {
    if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
        SkipChild("cannot mount a tmpfs");
    }
}
