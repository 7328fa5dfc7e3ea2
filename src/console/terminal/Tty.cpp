#include "console/terminal/Tty.h"

#include "console/terminal/TelnetConnection.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

int Fd = -1;
// The terminal is a telnet caller's connection, not a terminal device.
bool Telnet = false;
termios SavedSettings;
volatile std::sig_atomic_t SettingsChanged = 0;
volatile std::sig_atomic_t Lost = 0;

// The end modes with the Linux console's whole palette.
char EmergencyBytes[1024];
volatile std::sig_atomic_t EmergencyLength = 0;

} // namespace

bool OpenTerminal() {
    // Non-blocking: a terminal that takes no output (its output stopped,
    // a link that does not drain) must not hold up the signals and keys;
    // the machine waits for it in ppoll instead.
    Fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) {
        return false;
    }
    if (tcgetattr(Fd, &SavedSettings) != 0) {
        close(Fd);
        Fd = -1;
        return false;
    }
    return true;
}

void AdoptTelnetConnection(int socket) {
    Fd = socket;
    Telnet = true;
    fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
    fcntl(Fd, F_SETFD, FD_CLOEXEC);
    StartTelnetConnection();
}

bool OnTelnet() {
    return Telnet;
}

int TerminalFd() {
    return Fd;
}

// A connection has no foreground: it is this process's alone.
bool TerminalInForeground() {
    return Telnet || tcgetpgrp(Fd) == getpgrp();
}

// Telnet: the caller's own terminal is raw once the program echoes and
// suppresses go-aheads; there are no settings here.
void EnterRawMode() {
    if (Telnet) {
        return;
    }
    // The settings as they are now, unless the program holds them already
    // (continued after a stop it did not make): a shell may have changed
    // them while the program was stopped.
    if (!SettingsChanged && tcgetattr(Fd, &SavedSettings) != 0) {
        return;
    }
    termios raw = SavedSettings;
    // Input: no CR-to-LF or other translation, no XON/XOFF so that Ctrl+S
    // and Ctrl+Q are keys, no break or parity handling, all eight bits.
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                             IXOFF | IXANY | IMAXBEL);
    // Output: bytes go out as written (no LF to CR LF, no tab expansion).
    raw.c_oflag &= ~tcflag_t(OPOST);
    // No echo, no line editing, no signals from Ctrl+C, Ctrl+\ and Ctrl+Z,
    // no Ctrl+V literal-next: every key reaches the program.
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Eight-bit characters, no parity.
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // A read returns as soon as one byte is there.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SettingsChanged = 1;
    tcsetattr(Fd, TCSANOW, &raw);
}

void RestoreTerminalSettings(std::int64_t drainNs) {
    if (!SettingsChanged) {
        return;
    }
    // What was written goes out in the old settings (the drain of TCSADRAIN,
    // but one that gives up on a terminal that takes nothing).
    timespec step = {0, 1000000};
    for (std::int64_t waited = 0; !Lost && waited < drainNs; waited += step.tv_nsec) {
        int queued = 0;
        if (ioctl(Fd, TIOCOUTQ, &queued) != 0 || queued == 0) {
            break;
        }
        nanosleep(&step, nullptr);
    }
    tcsetattr(Fd, TCSANOW, &SavedSettings);
    SettingsChanged = 0;
}

void ReadTerminalSize(int& columns, int& rows) {
    if (Telnet) {
        if (!TelnetWindowSize(columns, rows)) {
            columns = 80;
            rows = 25;
        }
        return;
    }
    winsize size{};
    if (ioctl(Fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        columns = 80;
        rows = 25;
        return;
    }
    columns = size.ws_col;
    rows = size.ws_row;
}

// /dev/tty is a device of its own (5:0), whichever terminal it stands for:
// the terminal's own device number comes from TIOCGDEV. Where that is not
// known, a descriptor of the controlling terminal is one whose session is
// this process's (tcgetsid fails for any other terminal). A telnet
// connection is the same socket.
bool IsThisTerminal(int fd) {
    struct stat theirs;
    if (Telnet) {
        struct stat ours;
        return fstat(fd, &theirs) == 0 && fstat(Fd, &ours) == 0 && theirs.st_dev == ours.st_dev &&
               theirs.st_ino == ours.st_ino;
    }
    if (!isatty(fd) || fstat(fd, &theirs) != 0) {
        return false;
    }
#ifdef TIOCGDEV
    unsigned int device = 0;
    if (ioctl(Fd, TIOCGDEV, &device) == 0) {
        return makedev(major(device), minor(device)) == theirs.st_rdev;
    }
#endif
    return tcgetsid(fd) == getsid(0);
}

std::size_t WriteTerminalSome(std::string_view bytes) {
    if (Telnet) {
        bool gone = false;
        std::size_t taken = Lost ? 0 : WriteTelnetSome(Fd, bytes, gone);
        Lost = Lost || gone;
        return taken;
    }
    std::size_t done = 0;
    while (done < bytes.size() && !Lost) {
        ssize_t written = write(Fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        if (written <= 0) {
            Lost = 1;
            break;
        }
        done += std::size_t(written);
    }
    return done;
}

int ReadTerminalSome(Byte* bytes, int capacity) {
    ssize_t count = read(Fd, bytes, std::size_t(capacity));
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return 0;
    }
    if (count <= 0) {
        return -1;
    }
    if (!Telnet) {
        return int(count);
    }
    bool gone = false;
    int kept = TakeTelnetCommands(Fd, bytes, int(count), gone);
    Lost = Lost || gone;
    return kept;
}

void LoseTerminal() {
    Lost = 1;
}
bool TerminalLost() {
    return Lost != 0;
}

void PrepareEmergencyRestore(std::string_view bytes) {
    EmergencyLength = 0;
    std::size_t length =
        bytes.size() < sizeof EmergencyBytes ? bytes.size() : sizeof EmergencyBytes;
    std::memcpy(EmergencyBytes, bytes.data(), length);
    EmergencyLength = std::sig_atomic_t(length);
}

void EmergencyRestore() {
    if (!SettingsChanged) {
        return;
    }
    int savedErrno = errno;
    if (!Lost && EmergencyLength > 0) {
        ssize_t ignored = write(Fd, EmergencyBytes, std::size_t(EmergencyLength));
        (void)ignored;
    }
    tcsetattr(Fd, TCSANOW, &SavedSettings);
    SettingsChanged = 0;
    errno = savedErrno;
}
