#include "app/CommandLine.h"

#include "appfile/ApplicationFile.h"
#include "console/terminal/DropFile.h"
#include "console/terminal/TerminalChoice.h"
#include "console/terminal/TerminalSession.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view Help =
    "Usage: korvid-appgen [--cp437 | --utf8] [-D DROPFILE] [-N NODE] [--output PATH]\n"
    "       korvid-appgen --help | --version\n"
    "\n"
    "Fill in a membership application for the korvid couriers: a title picture,\n"
    "then a form of 27 fields in an 80 x 25 text screen on the controlling\n"
    "terminal (standard input and output may be redirected). The answers are\n"
    "written to korvid.app in the current directory: 31 lines of code page 437\n"
    "text ended by CR LF, replacing a file of that name whole (a symbolic link is\n"
    "followed; a FIFO, device or socket of that name is refused). Nothing is\n"
    "written when the handle is left empty.\n"
    "\n"
    "Options:\n"
    "  --cp437          the terminal takes code page 437 bytes as they stand (a BBS\n"
    "                   terminal; the default for TERM ansi, ansi-bbs, pc3, scoansi\n"
    "                   and syncterm, and for a door)\n"
    "  --utf8           the terminal takes UTF-8 whatever the locale and TERM say\n"
    "                   (otherwise the locale's character set: UTF-8, or an 8-bit\n"
    "                   set such as ISO-8859-1 drawn with its nearest glyphs)\n"
    "  -D, -DROPFILE FILE\n"
    "                   run as a BBS door: FILE is the board's DOOR32.SYS, DOOR.SYS\n"
    "                   or DORINFOn.DEF (told apart by name). The caller's time left\n"
    "                   ends the run as the break key does; a caller whose terminal\n"
    "                   shows plain text only is refused; a DOOR32.SYS telnet\n"
    "                   socket (comm type 2) open in this process is served itself\n"
    "  -N NODE          the node number, over the drop file's\n"
    "  --output PATH    the application file instead of korvid.app; %N in PATH\n"
    "                   is the node number, %% a percent sign\n"
    "\n"
    "Keys in a field:\n"
    "  any character          overwrites the cell under the cursor, moves right\n"
    "  Enter                  accepts the field, goes to the next one\n"
    "  Esc                    leaves the field empty, goes to the next one\n"
    "  Backspace, Delete      remove the character before, under the cursor\n"
    "  Insert                 opens a blank cell under the cursor\n"
    "  Left, Right, Home, End move the cursor\n"
    "  Ctrl+\\                 the break key: prints ^C, ends with status 255\n"
    "Ctrl+C and Ctrl+Z are ordinary characters.\n"
    "\n"
    "Exit status:\n"
    "  0    the form was completed\n"
    "  1    no terminal to draw on, or one that cannot show the form (TERM=dumb,\n"
    "       a door caller with plain text only)\n"
    "  2    an unknown option, or a drop file that cannot be read\n"
    "  3, 4, 5, 6, 101, 150, 152, 160, 162\n"
    "       the application file could not be written: the DOS error number (5\n"
    "       access denied, 101 disk full, ...), after \"Runtime error NNN at\n"
    "       SSSS:OOOO.\" on standard output\n"
    "  255  the break key, SIGINT, SIGQUIT, SIGTERM, a hangup, or a door caller's\n"
    "       time run out\n";

constexpr std::string_view Version = "korvid-appgen " KORVID_VERSION "\n";

// The largest drop file read, and the longest application file path.
constexpr std::size_t DropFileCapacity = 16384;
constexpr std::size_t PathCapacity = 4096;

struct Arguments {
    const char* DropFile = nullptr;
    const char* Node = nullptr;
    const char* Output = nullptr;
};

void Write(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(std::size_t(written));
    }
}

[[noreturn]] void RefuseArgument(std::string_view kind, const char* argument) {
    Write(2, "korvid-appgen: ");
    Write(2, kind);
    Write(2, std::string_view(argument).substr(0, 200));
    Write(2, " (try --help)\n");
    std::exit(2);
}

[[noreturn]] void Refuse(const char* argument) {
    std::string_view what = argument;
    bool option = what.size() > 1 && what[0] == '-';
    RefuseArgument(option ? "unknown option " : "takes no arguments: ", argument);
}

// A line about the drop file, where the board's caller reads it too.
[[noreturn]] void RefuseDoor(std::string_view what, std::string_view detail, int status) {
    char line[512];
    std::size_t length = 0;
    for (std::string_view part : {std::string_view("korvid-appgen: "), what, detail}) {
        std::size_t count = std::min(part.size(), sizeof line - length);
        std::memcpy(line + length, part.data(), count);
        length += count;
    }
    EndBeforeStart({line, length}, status);
}

bool ReadNode(const char* text, int& node) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < 0 || value > 99999) {
        return false;
    }
    node = int(value);
    return true;
}

const char* TakeValue(int argc, char** argv, int& at) {
    if (at + 1 >= argc) {
        RefuseArgument("a value is missing after ", argv[at]);
    }
    return argv[++at];
}

Arguments ReadArguments(int argc, char** argv) {
    Arguments arguments;
    for (int at = 1; at < argc; ++at) {
        std::string_view option = argv[at];
        if (option == "--cp437") {
            ChosenTerminal.Characters = CharactersWanted::Cp437;
        } else if (option == "--utf8") {
            ChosenTerminal.Characters = CharactersWanted::Utf8;
        } else if (option == "-D" || option == "-DROPFILE") {
            arguments.DropFile = TakeValue(argc, argv, at);
        } else if (option == "-N") {
            arguments.Node = TakeValue(argc, argv, at);
        } else if (option == "--output") {
            arguments.Output = TakeValue(argc, argv, at);
        } else {
            Refuse(argv[at]);
        }
    }
    return arguments;
}

// The whole file into `text`; false with errno set.
bool ReadWholeFile(const char* path, char (&text)[DropFileCapacity], std::size_t& length) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    length = 0;
    for (;;) {
        ssize_t got = read(fd, text + length, sizeof text - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            int error = errno;
            close(fd);
            errno = error;
            return got == 0;
        }
        length += std::size_t(got);
        if (length == sizeof text) {
            close(fd);
            return true;
        }
    }
}

// DOOR32.SYS comm type 2 names the caller's socket; a board that runs the
// door on a terminal of its own (as Synchronet does for a stdio door) may
// write one that this process does not hold. Only one it holds is served.
bool IsOpenSocket(long handle) {
    struct stat info;
    return handle >= 0 && handle <= 65535 && fstat(int(handle), &info) == 0 &&
           S_ISSOCK(info.st_mode);
}

// The door's facts into ChosenTerminal; returns the drop file's node.
int ReadDoor(const char* path) {
    ChosenTerminal.Door = true;
    DropFileKind kind;
    if (!DropFileKindOfName(path, kind)) {
        RefuseDoor(path,
                   " is not a drop file this program reads (DOOR32.SYS, DOOR.SYS, "
                   "DORINFOn.DEF)",
                   2);
    }
    static char text[DropFileCapacity];
    std::size_t length = 0;
    if (!ReadWholeFile(path, text, length)) {
        RefuseDoor("cannot read the drop file ", path, 2);
    }
    DropFileFacts facts = ReadDropFile(kind, path, {text, length});
    if (!facts.Problem.empty()) {
        RefuseDoor("the drop file cannot be read: ", facts.Problem, 2);
    }
    if (facts.CommType == 2 && IsOpenSocket(facts.Handle)) {
        ChosenTerminal.TelnetSocket = int(facts.Handle);
    }
    if (facts.AsciiOnly) {
        RefuseDoor("this form needs an ANSI terminal; ",
                   "the board says the caller's shows plain text only", 1);
    }
    if (facts.SecondsLeft >= 0) {
        ChosenTerminal.TimeLeftNs = facts.SecondsLeft * 1000000000;
    }
    return facts.Node;
}

// PATH with %N as the node and %% as %.
void NameOutput(const char* path, int node) {
    static char name[PathCapacity];
    char number[16];
    int numberLength = node >= 0 ? std::snprintf(number, sizeof number, "%d", node) : 0;
    std::size_t length = 0;
    for (const char* at = path; *at != '\0'; ++at) {
        std::string_view piece(at, 1);
        if (at[0] == '%' && (at[1] == 'N' || at[1] == '%')) {
            ++at;
            if (*at == 'N' && node < 0) {
                RefuseArgument("no node number (-N, or the drop file's) for --output ", path);
            }
            piece = *at == 'N' ? std::string_view(number, std::size_t(numberLength)) : "%";
        }
        if (length + piece.size() >= sizeof name) {
            RefuseArgument("--output is too long: ", path);
        }
        std::memcpy(name + length, piece.data(), piece.size());
        length += piece.size();
    }
    name[length] = '\0';
    NameApplicationFile(name);
}

} // namespace

void ReadCommandLine(int argc, char** argv) {
    if (argc <= 1) {
        return;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        Write(1, Help);
        std::exit(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        Write(1, Version);
        std::exit(0);
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0) {
        Refuse(argv[2]);
    }
    Arguments arguments = ReadArguments(argc, argv);
    int node = -1;
    if (arguments.Node != nullptr && !ReadNode(arguments.Node, node)) {
        RefuseArgument("-N takes a node number, not ", arguments.Node);
    }
    if (arguments.DropFile != nullptr) {
        int dropNode = ReadDoor(arguments.DropFile);
        node = arguments.Node != nullptr ? node : dropNode;
    }
    if (arguments.Output != nullptr) {
        NameOutput(arguments.Output, node);
    }
}
