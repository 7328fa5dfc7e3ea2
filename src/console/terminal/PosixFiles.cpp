#include "console/terminal/PosixFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#ifdef ENOMEDIUM
constexpr int NoMedium = ENOMEDIUM;
#else
constexpr int NoMedium = ENODEV;
#endif

constexpr int AccessDenied = 5;
constexpr int DiskFull = 101;
constexpr int GeneralFailure = 162;

// What a DOS program would have been told, for each system error: one DOS
// number and the errno values that stand for it (0 fills a row).
struct ErrorTranslation {
    int DosError;
    int Errnos[4];
};

constexpr ErrorTranslation ErrorTranslations[] = {
    {5, {EACCES, EPERM, EISDIR, ETXTBSY}},       // access denied
    {3, {ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP}}, // path not found (the directory is gone)
    {4, {EMFILE, ENFILE}},                       // too many open files
    {6, {EBADF}},                                // invalid handle
    {DiskFull, {ENOSPC, EDQUOT, EFBIG}},         // EFBIG: the file-size limit
    {150, {EROFS}},                              // write-protected disk
    {152, {ENXIO, ENODEV, NoMedium}},            // drive not ready
    {160, {EIO}}, // write fault: every operation here is on the way to the disk
};

// Any other error is a general failure.
int DosErrorFor(int error) {
    for (const ErrorTranslation& translation : ErrorTranslations) {
        for (int candidate : translation.Errnos) {
            if (candidate != 0 && candidate == error) {
                return translation.DosError;
            }
        }
    }
    return GeneralFailure;
}

} // namespace

void IgnoreFileSizeSignal() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// Something other than a regular file under the name (a FIFO, a device, a
// socket, a directory).
bool IsSpecialFile(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && !S_ISREG(info.st_mode);
}

namespace {

// The old way, and the way where no new file can be made beside the named
// one: the named file itself, truncated.
int CreateInPlace(const char* name) {
    for (;;) {
        // O_NONBLOCK: a FIFO put there since the look above cannot hold the
        // open up either (without a reader it fails with ENXIO).
        int handle =
            open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (handle >= 0) {
            struct stat info;
            if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
                close(handle);
                return -AccessDenied;
            }
            fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
            return handle;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == ENXIO && IsSpecialFile(name)) {
            return -AccessDenied;
        }
        return -DosErrorFor(errno);
    }
}

// --- Written whole or not at all ----------------------------------------------------

constexpr std::size_t PathCapacity = 4096;
constexpr int MostLinks = 40;

// The file being written under a name of its own beside the one it is to
// replace, renamed over it once all of it is on the disk.
struct FileUnderWay {
    int Handle = -1;
    char Written[PathCapacity + 32] = {};
    char Final[PathCapacity] = {};
};

FileUnderWay UnderWay;

bool CopyPath(char (&to)[PathCapacity], std::string_view from) {
    if (from.size() >= sizeof to) {
        return false;
    }
    std::memcpy(to, from.data(), from.size());
    to[from.size()] = '\0';
    return true;
}

// The directory part of `path`, with its slash ("" for a bare name).
std::string_view DirectoryOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// The file a chain of symbolic links ends at, whether it exists or not: the
// name the shell's > would write.
bool FollowLinks(const char* name, char (&path)[PathCapacity]) {
    if (!CopyPath(path, name)) {
        return false;
    }
    for (int hop = 0; hop < MostLinks; ++hop) {
        struct stat info;
        if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        char target[PathCapacity];
        ssize_t length = readlink(path, target, sizeof target - 1);
        if (length <= 0) {
            return false;
        }
        std::string_view to(target, std::size_t(length));
        char joined[PathCapacity];
        std::string_view directory = to.front() == '/' ? std::string_view() : DirectoryOf(path);
        if (directory.size() + to.size() >= sizeof joined) {
            return false;
        }
        std::memcpy(joined, directory.data(), directory.size());
        std::memcpy(joined + directory.size(), to.data(), to.size());
        if (!CopyPath(path, {joined, directory.size() + to.size()})) {
            return false;
        }
    }
    return false;
}

// A new file beside `UnderWay.Final`, with the permissions of the one it
// replaces (`existing`), or -1.
int CreateBeside(const struct stat* existing) {
    std::snprintf(UnderWay.Written, sizeof UnderWay.Written, "%s.new-%ld", UnderWay.Final,
                  long(getpid()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        int handle =
            open(UnderWay.Written, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (handle >= 0) {
            if (existing != nullptr) {
                fchmod(handle, existing->st_mode & 07777);
            }
            return handle;
        }
        if (errno != EEXIST) {
            return -1;
        }
        unlink(UnderWay.Written); // left by a process of the same number
    }
    return -1;
}

void Abandon() {
    unlink(UnderWay.Written);
    UnderWay.Handle = -1;
}

// The rename is on the disk too, where the directory can be synchronised.
void SyncDirectoryOf(const char* path) {
    char directory[PathCapacity];
    std::string_view part = DirectoryOf(path);
    if (!CopyPath(directory, part.empty() ? std::string_view(".") : part)) {
        return;
    }
    int handle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        fsync(handle);
        close(handle);
    }
}

} // namespace

// The file is written under a name of its own beside the one named and
// renamed over it at the close, so that the name holds the old file or the
// whole new one, never a part. Errors are those the named file itself gives:
// it is opened for writing first (not truncated), and where no new file can
// be made beside it, it is written in place as before.
int PosixCreateFile(const char* name) {
    IgnoreFileSizeSignal();
    // Not even opened: opening a FIFO waits for its reader, and a device can
    // act on being opened. A symbolic link counts as what it leads to.
    if (IsSpecialFile(name)) {
        return -AccessDenied;
    }
    struct stat existing;
    int check = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    bool exists = check >= 0;
    if (exists) {
        bool regular = fstat(check, &existing) == 0 && S_ISREG(existing.st_mode);
        close(check);
        if (!regular) {
            return -AccessDenied;
        }
    } else if (errno != ENOENT) {
        return CreateInPlace(name);
    }
    if (FollowLinks(name, UnderWay.Final)) {
        int handle = CreateBeside(exists ? &existing : nullptr);
        if (handle >= 0) {
            UnderWay.Handle = handle;
            return handle;
        }
    }
    return CreateInPlace(name);
}

namespace {

int WriteAll(int handle, const Byte* bytes, int count) {
    int done = 0;
    while (done < count) {
        ssize_t stored = write(handle, bytes + done, static_cast<size_t>(count - done));
        if (stored < 0) {
            if (errno == EINTR) {
                continue;
            }
            return DosErrorFor(errno);
        }
        if (stored == 0) {
            return DiskFull;
        }
        done += static_cast<int>(stored);
    }
    return 0;
}

} // namespace

// A file that fails to take its bytes will not replace the one it was to.
int PosixWriteFile(int handle, const Byte* bytes, int count) {
    int error = WriteAll(handle, bytes, count);
    if (error != 0 && handle == UnderWay.Handle) {
        Abandon();
    }
    return error;
}

// Whether the file's bytes have reached the disk: 0, or the DOS error number
// of a write that failed on the way (a full disk is a disk full here too).
// A file system that cannot be synchronised at all has nothing to wait for.
int SyncFile(int handle) {
    for (;;) {
        if (fsync(handle) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS) {
            return 0;
        }
        return DosErrorFor(errno);
    }
}

int PosixCloseFile(int handle) {
    bool underWay = handle == UnderWay.Handle;
    int error = SyncFile(handle);
    // Not retried: the descriptor is gone even when close reports EINTR, and
    // a second close could hit a descriptor opened since.
    if (close(handle) != 0 && errno != EINTR) {
        error = DosErrorFor(errno);
    }
    if (!underWay) {
        return error;
    }
    if (error == 0 && rename(UnderWay.Written, UnderWay.Final) != 0) {
        error = DosErrorFor(errno);
    }
    if (error != 0) {
        Abandon();
        return error;
    }
    UnderWay.Handle = -1;
    SyncDirectoryOf(UnderWay.Final);
    return 0;
}
