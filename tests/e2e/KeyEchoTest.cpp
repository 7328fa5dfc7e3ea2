// The terminal machine end to end, through tools/keyecho in tmux: the bytes
// terminals send become the right key codes, a resize redraws, and every way
// out leaves the terminal's settings exactly as they were.
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs keyecho in a tmux pane, feeds it bytes or signals, and judges it by the picture in the
// pane, the exit status and the settings its shell saved before and after. A test waits for
// Started, sends its input, and has CodesOf wait for the numbered line that KeyLine picks out, so
// the test's own count of keys must stay in step with keyecho's. The case with no terminal at all
// uses a plain child process instead, whose standard error comes back through a pipe.
const std::string KeyEcho = KORVID_TOOLS_DIR "/keyecho";
constexpr std::string_view Title = "keyecho: the codes of each key, q ends";

// What keyecho showed for its key `number` ("0 72"), if it is on the screen.
std::optional<std::string> KeyLine(const std::string& screen, int number) {
    // The colon is part of the label, so that key 1 does not match the line of key 12.
    std::string label = "#" + std::to_string(number) + ": ";
    std::size_t at = screen.rfind(label);
    // The label counts only at the start of a line, which is either the start of the screen or
    // just after a line end.
    if (at == std::string::npos || (at > 0 && screen[at - 1] != '\n')) {
        return std::nullopt;
    }
    std::size_t start = at + label.size();
    // On the last line find gives npos, and npos - start is still longer than what is left, so
    // substr takes the rest of the screen.
    return screen.substr(start, screen.find('\n', start) - start);
}

// keyecho in a pane, with the terminal's settings saved before it starts and
// after it ends, and its process id, for signals.
struct KeyEchoRun {
    // Must stay before Session: members are initialised in the order of declaration, and Session's
    // command line is built from paths in this directory.
    TestDirectory Dir;
    TmuxSession Session;

    // The exec keeps the process id that sh wrote, so a signal reaches keyecho itself and not a
    // shell around it. The status is saved at once because the second stty would overwrite $?. The
    // redirections stand inside the inner sh, so both stty calls still have the pane as their
    // input. No core files are left by the crash cases.
    explicit KeyEchoRun(const TmuxOptions& options = {}, const std::string& redirections = "")
        : Session("ulimit -c 0; stty -g > " + ShellQuote(Dir.File("before")) +
                      "; sh -c 'echo $$ > " + Dir.File("pid") + "; exec " + KeyEcho + " " +
                      redirections + "'; status=$?; stty -g > " + ShellQuote(Dir.File("after")) +
                      "; exit $status",
                  options) {}

    // The process id is written before the exec, so it is there by the time the title shows; more
    // than one character means at least a digit and the line end.
    bool Started() const { return Session.WaitForText(Title) && Dir.Read("pid").size() > 1; }
    // Only after Started: std::stoi throws on an empty file, and it stops at the line end by
    // itself.
    pid_t Pid() const { return pid_t(std::stoi(Dir.Read("pid"))); }

    // The codes shown for key `number`, once they are shown.
    std::string CodesOf(int number) const {
        std::optional<std::string> codes;
        Session.WaitFor([&](const std::string& screen) {
            codes = KeyLine(screen, number);
            return codes.has_value();
        });
        // A key that never shows gives a text that equals no expected codes, so the failed
        // comparison names the key.
        return codes.value_or("(no key " + std::to_string(number) + ")");
    }
};

struct KeyCase {
    const char* What;
    std::string_view Bytes;
    const char* Codes;
};

// From the families of terminal-keys.tsv: xterm and VTE (CSI and SS3 forms,
// modifier parameters), urxvt (1~-8~, 11~, its own modifier forms), the
// Linux console (ESC [ [ A), and what tmux and screen pass on.
const KeyCase KeyCases[] = {
    {"letter", "a", "97"},
    {"capital", "Z", "90"},
    {"Enter", "\r", "13"},
    {"Backspace 7f", "\x7f", "8"},
    {"Backspace 08", "\x08", "8"},
    {"Tab", "\t", "9"},
    {"Ctrl+J", "\n", "10"},
    {"Ctrl+C is a key", "\x03", "3"},
    {"Ctrl+Z is a key", "\x1a", "26"},
    {"Ctrl+S is a key", "\x13", "19"},
    {"Ctrl+Q is a key", "\x11", "17"},
    {"Ctrl+V is a key", "\x16", "22"},
    {"lone Esc", "\x1b", "27"},
    {"Up CSI", "\x1b[A", "0 72"},
    {"Down SS3", "\x1bOB", "0 80"},
    {"Left", "\x1b[D", "0 75"},
    {"Right SS3", "\x1bOC", "0 77"},
    {"Home CSI H", "\x1b[H", "0 71"},
    {"Home SS3 H", "\x1bOH", "0 71"},
    {"Home 1~", "\x1b[1~", "0 71"},
    {"Home 7~", "\x1b[7~", "0 71"},
    {"End CSI F", "\x1b[F", "0 79"},
    {"End 4~", "\x1b[4~", "0 79"},
    {"End 8~", "\x1b[8~", "0 79"},
    {"PgUp", "\x1b[5~", "0 73"},
    {"PgDn", "\x1b[6~", "0 81"},
    {"Insert", "\x1b[2~", "0 82"},
    {"Delete", "\x1b[3~", "0 83"},
    {"F1 SS3", "\x1bOP", "0 59"},
    {"F1 urxvt", "\x1b[11~", "0 59"},
    {"F1 Linux console", "\x1b[[A", "0 59"},
    {"F5", "\x1b[15~", "0 63"},
    {"F10", "\x1b[21~", "0 68"},
    {"F11", "\x1b[23~", "0 133"},
    {"F12", "\x1b[24~", "0 134"},
    {"Shift+Tab", "\x1b[Z", "0 15"},
    {"Alt+a", "\x1b\x61", "0 30"},
    {"Alt+1", "\x1b\x31", "0 120"},
    {"Ctrl+Up xterm", "\x1b[1;5A", "0 141"},
    {"Ctrl+Up urxvt", "\x1bOa", "0 141"},
    {"Ctrl+Right", "\x1b[1;5C", "0 116"},
    {"Shift+F1", "\x1b[1;2P", "0 84"},
    {"Ctrl+F5", "\x1b[15;5~", "0 98"},
    {"Alt+F4", "\x1b[1;3S", "0 107"},
    {"keypad Enter in application mode", "\x1bOM", "13"},
    {"e acute", "\xc3\xa9", "130"},
    {"n tilde", "\xc3\xb1", "164"},
    {"pound", "\xc2\xa3", "156"},
    {"unknown sequence dropped whole", "\x1b[99~x", "120"},
    {"character outside code page 437 dropped", "\xe2\x82\xacx", "120"},
};

TEST(KeyEcho, BytesFromTheTerminalBecomeKeyCodes) {
    KeyEchoRun run;
    ASSERT_TRUE(run.Started()) << run.Session.Screen();
    int number = 0;
    // One run serves all cases, so each must yield exactly one key: an extra or a lost one would
    // shift the numbers of those after it.
    for (const KeyCase& key : KeyCases) {
        SCOPED_TRACE(key.What);
        run.Session.SendBytes(key.Bytes);
        // Waiting here before the next bytes go out also keeps the lone Esc apart from the Up
        // sequence after it, which itself begins with ESC.
        EXPECT_EQ(run.CodesOf(++number), key.Codes);
    }
    // Nothing came of the sequences beyond the one key each.
    run.Session.SendBytes("!");
    EXPECT_EQ(run.CodesOf(++number), "33");
    run.Session.SendBytes("q");
    ASSERT_TRUE(run.Session.WaitForExit());
    EXPECT_EQ(run.Session.ExitStatus(), 0);
}

TEST(KeyEcho, KeysTypedAheadComeInOrder) {
    KeyEchoRun run;
    ASSERT_TRUE(run.Started());
    std::string typed = "ABCDEFGHIJKLMNOPQRST"; // no q, which ends keyecho
    run.Session.SendBytes(typed + "\x1b[A");
    for (std::size_t i = 0; i < typed.size(); ++i) {
        EXPECT_EQ(run.CodesOf(int(i) + 1), std::to_string(int(typed[i])));
    }
    EXPECT_EQ(run.CodesOf(int(typed.size()) + 1), "0 72");
}

TEST(KeyEcho, EscThenAKeyAtOnceIsAlt) {
    KeyEchoRun run;
    ASSERT_TRUE(run.Started());
    run.Session.SendBytes("\x1bx");
    EXPECT_EQ(run.CodesOf(1), "0 45");
    // The same two keys with silence between them: Esc, then x.
    run.Session.SendBytes("\x1b");
    // Waiting until 27 is shown makes the silence: x is not sent before the Esc has been taken as
    // a key.
    EXPECT_EQ(run.CodesOf(2), "27");
    run.Session.SendBytes("x");
    EXPECT_EQ(run.CodesOf(3), "120");
}

TEST(KeyEcho, WorksWithStandardInputAndOutputRedirected) {
    // With descriptors 0 and 1 on /dev/null, the key and the picture must go through the terminal
    // by another way.
    KeyEchoRun run({}, "</dev/null >/dev/null");
    ASSERT_TRUE(run.Started()) << run.Session.Screen();
    run.Session.SendBytes("a");
    EXPECT_EQ(run.CodesOf(1), "97");
}

struct ExitCase {
    const char* What;
    std::string_view Key; // typed, or
    int Signal;           // sent to the process
    int Status;           // as the shell saw it
    bool ShowsBreak;      // "^C" on the screen
};

const ExitCase ExitCases[] = {
    {"q: normal end", "q", 0, 0, false},
    {"Ctrl+\\: the break key", "\x1c", 0, 255, true},
    {"SIGINT", "", SIGINT, 255, true},
    {"SIGQUIT", "", SIGQUIT, 255, true},
    {"SIGTERM", "", SIGTERM, 255, true},
    {"SIGHUP: the terminal has gone", "", SIGHUP, 255, false},
    {"SIGSEGV: restored, then the crash as it was", "", SIGSEGV, 128 + SIGSEGV, false},
    {"SIGABRT", "", SIGABRT, 128 + SIGABRT, false},
};

TEST(KeyEcho, EveryWayOutRestoresTheTerminal) {
    for (const ExitCase& exit : ExitCases) {
        SCOPED_TRACE(exit.What);
        KeyEchoRun run;
        ASSERT_TRUE(run.Started());
        run.Session.SendBytes("a");
        // The answered key proves that keyecho is reading keys before it is ended, and it fills
        // row 2, so that row 3 is where "^C" is looked for.
        ASSERT_EQ(run.CodesOf(1), "97");
        if (exit.Signal != 0) {
            kill(run.Pid(), exit.Signal);
        } else {
            run.Session.SendBytes(exit.Key);
        }
        ASSERT_TRUE(run.Session.WaitForExit());
        EXPECT_EQ(run.Session.ExitStatus(), exit.Status);
        // Two empty files would compare equal, so the settings must have been saved for the next
        // check to mean anything.
        ASSERT_FALSE(run.Dir.Read("before").empty());
        EXPECT_EQ(run.Dir.Read("after"), run.Dir.Read("before"));
        EXPECT_EQ(run.Session.Line(3) == "^C", exit.ShowsBreak) << run.Session.Screen();
    }
}

TEST(KeyEcho, EndLeavesThePictureAndTheCursorAfterIt) {
    KeyEchoRun run;
    ASSERT_TRUE(run.Started());
    run.Session.SendBytes("ab");
    ASSERT_EQ(run.CodesOf(2), "98");
    run.Session.SendBytes("q");
    ASSERT_TRUE(run.Session.WaitForExit());
    // No alternate screen: what the program drew stays.
    EXPECT_EQ(run.Session.Line(1), Title);
    EXPECT_EQ(run.Session.Line(3), "#2: 98");
    // At the emulated cursor (column 1, row 4), visible.
    EXPECT_EQ(run.Session.Query("#{cursor_x},#{cursor_y},#{cursor_flag}"), "0,3,1");
}

TEST(KeyEcho, ResizeShowsANoticeWhenTooSmallAndRedrawsWhenItFits) {
    KeyEchoRun run;
    ASSERT_TRUE(run.Started());
    run.Session.SendBytes("a");
    ASSERT_EQ(run.CodesOf(1), "97");

    run.Session.Resize(60, 20);
    ASSERT_TRUE(run.Session.WaitForText("Please make this window"));
    // The notice stands alone: title and key lines are gone from the screen.
    EXPECT_EQ(run.Session.ScreenLines().size(), 1u) << run.Session.Screen();
    // The program goes on meanwhile.
    run.Session.SendBytes("b");

    run.Session.Resize(80, 25);
    EXPECT_TRUE(run.Session.WaitFor([](const std::string& screen) {
        // The whole screen is compared, so a remnant of the notice fails, and so does the loss of
        // the b typed while it was up.
        return screen == std::string(Title) + "\n#1: 97\n#2: 98";
    })) << run.Session.Screen();

    run.Session.Resize(100, 30);
    run.Session.SendBytes("c");
    EXPECT_EQ(run.CodesOf(3), "99");
    std::vector<std::string> lines = run.Session.ScreenLines();
    // The title and three keys; the count is asserted before the lines are indexed.
    ASSERT_EQ(lines.size(), 4u); // the rest blank
    EXPECT_EQ(lines[0], Title);
}

TEST(KeyEcho, ColoursFollowTheColourVariables) {
    struct ColourCase {
        const char* Term;
        std::vector<std::pair<std::string, std::string>> Environment;
        // The colour as SGR parameters: 38;2 takes red, green and blue, 38;5 an index into the 256
        // colours, and 37 is one of the eight basic ones. Index 248 is the grey 8 + 16 * 10 = 168,
        // the nearest there to 170.
        const char* LightGrey;
    };
    const ColourCase cases[] = {
        {"xterm-256color", {{"COLORTERM", "truecolor"}}, "38;2;170;170;170"},
        {"xterm", {{"XTERM_VERSION", "XTerm(379)"}}, "38;2;170;170;170"},
        {"tmux-256color", {}, "38;5;248"},
        {"screen", {}, "37"},
    };
    for (const ColourCase& colour : cases) {
        SCOPED_TRACE(colour.Term);
        TmuxOptions options;
        options.Term = colour.Term;
        options.Environment = colour.Environment;
        KeyEchoRun run(options);
        ASSERT_TRUE(run.Started());
        EXPECT_NE(run.Session.ScreenWithColours().find(colour.LightGrey), std::string::npos)
            << run.Session.ScreenWithColours();
    }
}

struct Finished {
    int Status;
    std::string Errors;
};

// Runs `program` in a session of its own with no controlling terminal and
// standard input and output on /dev/null.
Finished RunWithoutTerminal(const std::string& program) {
    int errors[2];
    EXPECT_EQ(pipe(errors), 0);
    pid_t child = fork();
    if (child == 0) {
        // A new session starts without a controlling terminal, so the program cannot reach the one
        // the tests run in through /dev/tty either.
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(errors[1], 2);
        close(errors[0]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit keeps the copy of the test process from running its
        // exit handlers and flushing its buffers twice; 127 then fails the check for status 1.
        _exit(127);
    }
    // While the parent held this end open, read would never see the end of the pipe and the loop
    // below would not finish.
    close(errors[1]);
    Finished finished{-1, ""};
    char buffer[512];
    ssize_t count;
    // Read to the end before waitpid: a child that filled the pipe would otherwise block in its
    // write while the parent waited for it.
    while ((count = read(errors[0], buffer, sizeof buffer)) > 0) {
        finished.Errors.append(buffer, std::size_t(count));
    }
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal is told as the shell tells it, 128 plus the number, so it cannot pass for
    // status 1.
    finished.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

TEST(NoTerminal, OneLineOnStandardErrorAndStatus1) {
    for (const std::string& program : {KeyEcho, std::string(KORVID_BINARY)}) {
        SCOPED_TRACE(program);
        Finished finished = RunWithoutTerminal(program);
        EXPECT_EQ(finished.Status, 1);
        ASSERT_FALSE(finished.Errors.empty());
        // The first line end is also the last character, which makes it exactly one whole line;
        // size() - 1 relies on the check for emptiness above.
        EXPECT_EQ(finished.Errors.find('\n'), finished.Errors.size() - 1) << finished.Errors;
    }
}

} // namespace
