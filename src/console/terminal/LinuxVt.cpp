#include "console/terminal/LinuxVt.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr unsigned VirtualConsoleMajor = 4;
constexpr unsigned LastVirtualConsole = 63;

// The N of /dev/ttyN, or 0. Opened as /dev/tty, the terminal's own device
// number comes from the kernel, not from the file.
int VirtualConsoleNumber(int fd) {
    unsigned int device = 0;
    if (ioctl(fd, TIOCGDEV, &device) != 0) {
        struct stat status;
        if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
            return 0;
        }
        device = unsigned(status.st_rdev);
    }
    if (major(device) != VirtualConsoleMajor) {
        return 0;
    }
    unsigned number = minor(device);
    return number >= 1 && number <= LastVirtualConsole ? int(number) : 0;
}

// Up to `capacity` bytes of a file; -1 when it cannot be opened.
int ReadSmallFile(const char* path, Byte* bytes, int capacity) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int length = 0;
    while (length < capacity) {
        ssize_t got = read(fd, bytes + length, std::size_t(capacity - length));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        length += int(got);
    }
    close(fd);
    return length;
}

// A sysfs line without its newline, cut to fit `text`; false when absent.
template <std::size_t N> bool ReadSysfsLine(const char* path, char (&text)[N]) {
    Byte bytes[N];
    int length = ReadSmallFile(path, bytes, int(N) - 1);
    if (length < 0) {
        return false;
    }
    while (length > 0 && (bytes[length - 1] == '\n' || bytes[length - 1] == ' ')) {
        --length;
    }
    for (int i = 0; i < length; ++i) {
        text[i] = char(bytes[i]);
    }
    text[length] = '\0';
    return true;
}

int ReadSysfsNumber(const char* path) {
    char text[16] = {};
    int value = 0;
    if (ReadSysfsLine(path, text)) {
        std::sscanf(text, "%d", &value);
    }
    return value;
}

// rows, columns, cursor, then at most 255 x 255 cells of two bytes.
Byte VcsaBytes[4 + 255 * 255 * 2];

} // namespace

LinuxConsoleFacts ReadLinuxConsoleFacts(int fd) {
    LinuxConsoleFacts facts;
    facts.OnVirtualConsole = VirtualConsoleNumber(fd) != 0;
    constexpr int Listed = int(sizeof facts.Drivers / sizeof facts.Drivers[0]);
    for (int i = 0; i < Listed; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/sys/class/vtconsole/vtcon%d/name", i);
        ConsoleDriver& driver = facts.Drivers[facts.DriverCount];
        if (!ReadSysfsLine(path, driver.Name)) {
            break;
        }
        std::snprintf(path, sizeof path, "/sys/class/vtconsole/vtcon%d/bind", i);
        driver.Bound = ReadSysfsNumber(path) == 1;
        ++facts.DriverCount;
    }
    facts.FramebufferBits = ReadSysfsNumber("/sys/class/graphics/fb0/bits_per_pixel");
    return facts;
}

bool ReadVirtualConsoleScreen(int fd, Byte (&screen)[ScreenBytes], int& cursorColumn,
                              int& cursorRow) {
    int number = VirtualConsoleNumber(fd);
    if (number == 0) {
        return false;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/dev/vcsa%d", number);
    int length = ReadSmallFile(path, VcsaBytes, int(sizeof VcsaBytes));
    return length > 0 && ParseVcsa(VcsaBytes, length, screen, cursorColumn, cursorRow);
}

bool ReadVirtualConsolePalette(int fd, ConsolePalette& palette) {
    unsigned char map[16 * 3];
    if (VirtualConsoleNumber(fd) == 0 || ioctl(fd, GIO_CMAP, map) != 0) {
        return false;
    }
    for (int entry = 0; entry < 16; ++entry) {
        palette.Entries[entry] = {map[entry * 3], map[entry * 3 + 1], map[entry * 3 + 2]};
    }
    palette.Known = true;
    return true;
}
