#include "console/terminal/PosixFiles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

#ifdef ENOMEDIUM
constexpr int NoMedium = ENOMEDIUM;
#else
constexpr int NoMedium = ENODEV;
#endif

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

int PosixCreateFile(const char* name) {
    IgnoreFileSizeSignal();
    for (;;) {
        int handle = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (handle >= 0) {
            return handle;
        }
        if (errno != EINTR) {
            return -DosErrorFor(errno);
        }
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

int PosixCloseFile(int handle) {
    // Not retried: the descriptor is gone even when close reports EINTR, and
    // a second close could hit a descriptor opened since.
    if (close(handle) != 0 && errno != EINTR) {
        return DosErrorFor(errno);
    }
    return 0;
}
