#include "app/CommandLine.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view Help =
    "Usage: korvid-appgen [--help | --version]\n"
    "\n"
    "Fill in a membership application for the korvid couriers: a title picture,\n"
    "then a form of 27 fields in an 80 x 25 text screen on the controlling\n"
    "terminal (standard input and output may be redirected). The answers are\n"
    "written to korvid.app in the current directory: 31 lines of code page 437\n"
    "text ended by CR LF, replacing a file of that name (a symbolic link is\n"
    "followed; a FIFO, device or socket of that name is refused). Nothing is\n"
    "written when the handle is left empty.\n"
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
    "  1    no terminal to draw on, or one that cannot show the form (TERM=dumb)\n"
    "  2    an unknown option\n"
    "  3, 4, 5, 6, 101, 150, 152, 160, 162\n"
    "       korvid.app could not be written: the DOS error number (5 access\n"
    "       denied, 101 disk full, ...), after \"Runtime error NNN at SSSS:OOOO.\"\n"
    "       on standard output\n"
    "  255  the break key, SIGINT, SIGQUIT, SIGTERM or a hangup\n";

constexpr std::string_view Version = "korvid-appgen " KORVID_VERSION "\n";

void Write(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(std::size_t(written));
    }
}

[[noreturn]] void Refuse(const char* argument) {
    std::string_view what = argument;
    bool option = what.size() > 1 && what[0] == '-';
    Write(2, "korvid-appgen: ");
    Write(2, option ? "unknown option " : "takes no arguments: ");
    Write(2, what.substr(0, 200));
    Write(2, " (try --help)\n");
    std::exit(2);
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
    Refuse(std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0 ? argv[2]
                                                                                         : argv[1]);
}
