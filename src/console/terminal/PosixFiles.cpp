#include "console/terminal/PosixFiles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

int PosixCreateFile(const char* name) {
    IgnoreFileSizeSignal();
    // Not even opened: opening a FIFO waits for its reader, and a device can
    // act on being opened. A symbolic link counts as what it leads to.
    if (IsSpecialFile(name)) {
        return -AccessDenied;
    }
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

int PosixWriteFile(int handle, const Byte* bytes, int count) {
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
    int syncError = SyncFile(handle);
    // Not retried: the descriptor is gone even when close reports EINTR, and
    // a second close could hit a descriptor opened since.
    if (close(handle) != 0 && errno != EINTR) {
        return DosErrorFor(errno);
    }
    return syncError;
}
