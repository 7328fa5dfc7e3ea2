// Whether standard output is the terminal the program runs in, decided on
// real pseudo-terminals: a child process in a session of its own whose
// controlling terminal is a fresh pty, standard output set to each case.
#include "console/terminal/Tty.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Output { TheTerminal, TheTerminalByName, AnotherTerminal, AFile, APipe, DevNull };

struct OutputCase {
    const char* Name;
    Output What;
    bool IsTheTerminal;
};

// In the child, with `terminal` its controlling terminal: a descriptor for
// `what` (-1 when it cannot be had).
int OpenOutput(Output what, int terminal, int other) {
    int fds[2];
    switch (what) {
    case Output::TheTerminal:
        return dup(terminal);
    case Output::TheTerminalByName:
        return open(ttyname(terminal), O_WRONLY | O_NOCTTY);
    case Output::AnotherTerminal:
        return other;
    case Output::AFile: {
        char name[] = "/tmp/korvid-tty-XXXXXX";
        int fd = mkstemp(name);
        unlink(name);
        return fd;
    }
    case Output::APipe:
        return pipe(fds) == 0 ? fds[1] : -1;
    case Output::DevNull:
        return open("/dev/null", O_WRONLY);
    }
    return -1;
}

// 1: the program would take standard output for its terminal, 0: not;
// anything else: the child could not set the case up.
int IsThisTerminalInAChild(Output what) {
    int master = -1;
    int terminal = -1;
    int otherMaster = -1;
    int other = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0 ||
        openpty(&otherMaster, &other, nullptr, nullptr, nullptr) != 0) {
        return 10;
    }
    pid_t child = fork();
    if (child == 0) {
        if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) {
            _exit(11);
        }
        int out = OpenOutput(what, terminal, other);
        if (out < 0 || dup2(out, 1) < 0) {
            _exit(12);
        }
        if (!OpenTerminal()) {
            _exit(13);
        }
        _exit(IsThisTerminal(1) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {master, terminal, otherMaster, other}) {
        close(fd);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 20;
}

class StandardOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(StandardOutput, IsTheTerminalOnlyWhenItIsTheControllingTerminal) {
    EXPECT_EQ(IsThisTerminalInAChild(GetParam().What), GetParam().IsTheTerminal ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOutput,
    ::testing::Values(OutputCase{"the_terminal", Output::TheTerminal, true},
                      OutputCase{"the_terminal_opened_by_its_name", Output::TheTerminalByName,
                                 true},
                      OutputCase{"another_terminal", Output::AnotherTerminal, false},
                      OutputCase{"a_file", Output::AFile, false},
                      OutputCase{"a_pipe", Output::APipe, false},
                      OutputCase{"dev_null", Output::DevNull, false}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.Name); });

} // namespace
