// Input that cannot be mistaken, in a real terminal: string controls and the
// terminal's answers are never typed, a bracketed paste types exactly what
// was pasted, the keyboard enhancement protocol's Esc is Esc at once, the
// keypad's application keys are the cursor keys, the keyboard's modes are
// asked for and given back, and the break key acts at once however many keys
// are queued. What the program writes is recorded with tmux's pipe-pane.
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int FieldCount = 27;

// The program in a pane of a fresh directory; it starts only once tmux pipes
// everything it writes into the file "output".
struct RecordedRun {
    TestDirectory Dir;
    TmuxSession Session;

    explicit RecordedRun(const std::string& term = "xterm-256color")
        : Session("ulimit -c 0; while [ ! -e go ]; do sleep 0.02; done; stty -g > before; "
                  "sh -c 'echo $$ > pid; exec \"$0\"' " +
                      ShellQuote(KORVID_BINARY) + "; status=$?; stty -g > after; exit $status",
                  Options(term)) {
        Session.Tmux({"set-option", "-s", "escape-time", "0"});
        Session.Tmux({"pipe-pane", "-O", "-t", Session.Query("#{session_name}"),
                      "cat > " + ShellQuote((Dir.Path / "output").string())});
        std::ofstream(Dir.File("go")).put('\n');
    }

    TmuxOptions Options(const std::string& term) const {
        TmuxOptions options = InDirectory(Dir);
        options.Term = term;
        return options;
    }

    std::string Output() const { return Dir.Read("output"); }

    void Signal(int signal) const {
        std::string pid = Dir.Read("pid");
        if (!pid.empty()) {
            kill(pid_t(std::stoi(pid)), signal);
        }
    }

    bool OutputHas(const std::string& bytes) const {
        return Session.WaitFor(
            [&](const std::string&) { return Output().find(bytes) != std::string::npos; }, 10s);
    }

    // The form up, the cursor in the handle field.
    bool ReachHandleField() const {
        if (!Session.WaitFor([](const std::string& screen) { return !screen.empty(); }, 10s)) {
            return false;
        }
        Session.SendBytes(" ");
        return Session.WaitFor(
            [&](const std::string& screen) {
                return screen.find("HaNDLe") != std::string::npos &&
                       Session.Query("#{cursor_x},#{cursor_y}") == "11,2";
            },
            10s);
    }

    bool CursorAt(int column, int row) const {
        return Session.WaitFor([&](const std::string&) {
            return Session.Query("#{cursor_x},#{cursor_y}") ==
                   std::to_string(column - 1) + "," + std::to_string(row - 1);
        });
    }

    // Bracketed as a terminal brackets a paste, when the program asked.
    void Paste(const std::string& text) const {
        Session.Tmux({"set-buffer", "-b", "korvid-paste", text});
        Session.Tmux({"paste-buffer", "-p", "-r", "-b", "korvid-paste", "-t",
                      Session.Query("#{session_name}")});
    }

    // Enter for every field from `field` (1-based) on, then the end.
    void FinishForm(int field) const {
        Session.SendBytes(std::string(std::size_t(FieldCount - field + 1), '\r'));
        ASSERT_TRUE(Session.WaitForExit(30s)) << Session.Screen();
        EXPECT_EQ(Session.ExitStatus(), 0);
        EXPECT_EQ(Dir.Read("after"), Dir.Read("before"));
    }

    std::string FileLine(int number) const {
        std::string file = Dir.Read("korvid.app");
        std::size_t start = 0;
        for (int line = 1; line < number; ++line) {
            start = file.find("\r\n", start);
            if (start == std::string::npos) {
                return "<missing>";
            }
            start += 2;
        }
        return file.substr(start, file.find("\r\n", start) - start);
    }
};

TEST(KeyInput, StringControlsAndAnswersAreNeverTyped) {
    RecordedRun run;
    ASSERT_TRUE(run.ReachHandleField());
    run.Session.SendBytes("A\x1b]0;pwned\aB\x1bP1$r0m\x1b\\C\x1b_Gi=1;AAAA\x1b\\D");
    // A long one, in many writes: counted, not kept.
    run.Session.SendBytes("\x1b]52;c;");
    for (int i = 0; i < 20; ++i) {
        run.Session.SendBytes(std::string(500, 'x'));
    }
    run.Session.SendBytes("\aE");
    // Answers to questions: the keypad's mode, device attributes, status.
    run.Session.SendBytes("\x1b[?66;2$y\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c\x1b[0nF\r");
    run.FinishForm(2);
    EXPECT_EQ(run.FileLine(1), "Handle         : ABCDEF");
}

// An answer whose ESC the program read just before it was stopped, and
// whose rest came while it was: no silence was seen after the ESC, so it
// is an answer, not Esc (which would empty the field) and "[0n" typed.
TEST(KeyInput, AnAnswerSplitByAStopIsNoKey) {
    RecordedRun run;
    ASSERT_TRUE(run.ReachHandleField());
    run.Session.SendBytes("Quill");
    ASSERT_TRUE(run.CursorAt(17, 3)) << run.Session.Screen();
    run.Session.SendBytes("\x1b");
    std::this_thread::sleep_for(20ms);
    run.Signal(SIGSTOP);
    run.Session.SendBytes("[0n");
    std::this_thread::sleep_for(150ms);
    run.Signal(SIGCONT);
    run.Session.SendBytes("x\r");
    ASSERT_TRUE(run.CursorAt(14, 4)) << run.Session.Screen();
    run.FinishForm(2);
    EXPECT_EQ(run.FileLine(1), "Handle         : Quillx");
    EXPECT_EQ(run.FileLine(2), "IRC Nickname   : ");
}

TEST(KeyInput, APasteTypesExactlyWhatWasPasted) {
    RecordedRun run;
    ASSERT_TRUE(run.ReachHandleField());
    ASSERT_TRUE(run.OutputHas("\x1b[?2004h"));
    run.Session.SendBytes("Paste\r");
    // Into the nickname field: "ab", then Esc, which leaves the field empty,
    // then "cd" and Enter into the e-mail field; the markers type nothing.
    run.Paste("ab\x1b"
              "cd\r");
    ASSERT_TRUE(run.CursorAt(17, 6)) << run.Session.Screen();
    // An Esc with a letter straight after it (no Alt+X), and UTF-8 and
    // line ends, LF and CR, inside.
    run.Paste("\x1bx"
              "caf\xc3\xa9\n!\r");
    ASSERT_TRUE(run.CursorAt(27, 9)) << run.Session.Screen();
    run.FinishForm(7);
    EXPECT_EQ(run.FileLine(2), "IRC Nickname   : ");
    EXPECT_EQ(run.FileLine(3), "Email Address  : cd");
    EXPECT_EQ(run.FileLine(4), "Past Affils    : ");
    EXPECT_EQ(run.FileLine(5), "Current Affils : xcaf\x82");
    EXPECT_EQ(run.FileLine(17), "Paste can move ! Megz per day for the group.");
    EXPECT_NE(run.Output().rfind("\x1b[?2004l"), std::string::npos) << "paste left on";
}

// Lines pasted from a terminal that ends them with LF (kitty, alacritty),
// CR (most) or CR LF: each line lands in a field of its own, the screen
// shows each in its field, and korvid.app has CR LF line ends only.
TEST(KeyInput, ALineEndInAPasteIsEnter) {
    const struct {
        const char* What;
        const char* LineEnd;
    } cases[] = {{"LF", "\n"}, {"CR", "\r"}, {"CR LF", "\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        RecordedRun run;
        ASSERT_TRUE(run.ReachHandleField());
        ASSERT_TRUE(run.OutputHas("\x1b[?2004h"));
        std::string end = c.LineEnd;
        run.Paste("Quill" + end + "quill" + end + "quill@example.org" + end);
        // The past affiliations' field, row 6, column 17.
        ASSERT_TRUE(run.CursorAt(17, 6)) << run.Session.Screen();
        EXPECT_EQ(run.Session.Line(3).substr(11, 5), "Quill");
        EXPECT_EQ(run.Session.Line(4).substr(13, 5), "quill");
        EXPECT_EQ(run.Session.Line(5).substr(15, 17), "quill@example.org");
        run.FinishForm(4);
        EXPECT_EQ(run.FileLine(1), "Handle         : Quill");
        EXPECT_EQ(run.FileLine(2), "IRC Nickname   : quill");
        EXPECT_EQ(run.FileLine(3), "Email Address  : quill@example.org");
        std::string file = run.Dir.Read("korvid.app");
        for (std::size_t at = 0; at < file.size(); ++at) {
            bool crlf = at + 1 < file.size() && file[at] == '\r' && file[at + 1] == '\n';
            ASSERT_TRUE((file[at] != '\r' || crlf) &&
                        (file[at] != '\n' || (at > 0 && file[at - 1] == '\r')))
                << "a bare line end at byte " << at;
        }
    }
}

TEST(KeyInput, TheEnhancedKeyboardsEscIsEscAtOnce) {
    RecordedRun run;
    ASSERT_TRUE(run.ReachHandleField());
    ASSERT_TRUE(run.OutputHas("\x1b[?u"));
    EXPECT_EQ(run.Output().find("\x1b[>1u"), std::string::npos) << "pushed without an answer";
    // The terminal answers that it has the protocol: the program pushes its
    // flags, and Esc comes as CSI 27 u, with a letter straight after it.
    run.Session.SendBytes("\x1b[?0u");
    ASSERT_TRUE(run.OutputHas("\x1b[>1u"));
    run.Session.SendBytes("Quill\rEsc\x1b[27ux\x1b[97;3u\r");
    run.FinishForm(4);
    EXPECT_EQ(run.FileLine(2), "IRC Nickname   : ");
    EXPECT_EQ(run.FileLine(3), "Email Address  : x");
    std::string output = run.Output();
    EXPECT_GT(output.rfind("\x1b[<u"), output.find("\x1b[>1u")) << "flags not popped at the end";
}

// However the program ends, bracketed paste goes off, the keypad goes back to
// its mode and the enhancement flags are popped.
TEST(KeyInput, EveryWayOutGivesTheKeyboardBack) {
    for (int signal : {0, SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(signal == 0 ? "break key" : strsignal(signal));
        RecordedRun run;
        ASSERT_TRUE(run.ReachHandleField());
        run.Session.SendBytes("\x1b[?0u");
        ASSERT_TRUE(run.OutputHas("\x1b[>1u"));
        if (signal == 0) {
            run.Session.SendBytes("\x1c");
        } else {
            run.Signal(signal);
        }
        ASSERT_TRUE(run.Session.WaitForExit(10s));
        std::string output = run.Output();
        std::string end = output.substr(output.find("\x1b[>1u") + 5);
        // Not reported by this terminal: off, then as saved where it was.
        EXPECT_NE(end.find("\x1b[?2004l\x1b[?2004r"), std::string::npos);
        EXPECT_NE(end.find("\x1b>\x1b[<u"), std::string::npos);
        EXPECT_EQ(run.Dir.Read("after"), run.Dir.Read("before"));
    }
}

// Where the terminal reports the modes it had (DECRQM) and its cursor style
// (DECRQSS), they go back exactly so, also after a stop and fg; none of the
// answers is typed.
TEST(KeyInput, TheModesGoBackAsTheTerminalReportedThem) {
    RecordedRun run;
    // Insert mode, an ANSI mode, is asked about without the "?".
    const std::string start = "\x1b[?1036s\x1b[?1036$p\x1b[?2004s\x1b[?2004$p\x1b[?25s\x1b[?25$p"
                              "\x1b[?7s\x1b[?7$p\x1b[?69s\x1b[?69$p\x1b[4$p\x1bP$q q\x1b\\"
                              "\x1b[?1036h\x1b[?2004h\x1b[?7h\x1b[?69l\x1b[4l\x1b[r\x1b(B\x0f";
    ASSERT_TRUE(run.OutputHas(start));
    ASSERT_TRUE(run.ReachHandleField());
    run.Session.SendBytes("A\x1b[?1036;1$y\x1b[?2004;1$yB\x1b[?25;2$y\x1bP1$r2 q\x1b\\C");
    // Autowrap off and insert mode on; private mode 4 (smooth scroll) is
    // not insert mode.
    run.Session.SendBytes("\x1b[?7;2$y\x1b[4;1$y\x1b[?4;2$y");
    // Unknown to the terminal (0): reset, then as saved.
    run.Session.SendBytes("\x1b[?1036;0$y\x1b[?1036;1$y\x1b[?2004;3$y");
    // No shell here to stop for: the terminal is given back and taken again.
    run.Signal(SIGTSTP);
    ASSERT_TRUE(run.OutputHas("\x1b[0m\x1b[?1036h\x1b[?2004h\x1b[?7l\x1b[?69l\x1b[?69r\x1b[4h"
                              "\x1b[2 q\x1b[?25l"));
    ASSERT_TRUE(run.CursorAt(15, 3)) << run.Session.Screen();
    // Asked again when the terminal is taken again: the modes have changed.
    run.Session.SendBytes("\x1b[?1036;0$y\x1b[?2004;4$y\x1b[4;2$y\x1b[?69;1$y\x1bP0$r\x1b\\"
                          "\x1bP1$r6 q\x1b\\\r");
    run.FinishForm(2);
    EXPECT_EQ(run.FileLine(1), "Handle         : ABC");
    std::string output = run.Output();
    std::string end = output.substr(output.rfind("\x1b[0m"));
    EXPECT_EQ(end, "\x1b[0m\x1b[?1036l\x1b[?1036r\x1b[?2004l\x1b[?7l\x1b[?69h\x1b[4l\x1b[6 q"
                   "\x1b[?25l\x1b>")
        << end;
}

TEST(KeyInput, WithoutTheProtocolNothingIsPushedOrPopped) {
    RecordedRun run;
    ASSERT_TRUE(run.ReachHandleField());
    run.FinishForm(1);
    EXPECT_EQ(run.Output().find("\x1b[>1u"), std::string::npos);
    EXPECT_EQ(run.Output().find("\x1b[<u"), std::string::npos);
}

// urxvt's and mlterm's keypad in application mode with NumLock off: Home,
// End, Left, Right, Insert, Delete; with NumLock on the digits themselves;
// keypad Enter.
TEST(KeyInput, TheKeypadsApplicationKeysAreTheCursorKeys) {
    RecordedRun run;
    ASSERT_TRUE(run.ReachHandleField());
    run.Session.SendBytes("bcx\x1bOt\x1bOn\x1bOw\x1bOp"
                          "a\x1bOq"
                          "79\x1bOv\x1bOM");
    run.FinishForm(2);
    EXPECT_EQ(run.FileLine(1), "Handle         : abc79");
}

TEST(KeyInput, TheKeypadModeIsChosenByTermAndGivenBackAsFound) {
    {
        RecordedRun run("xterm-256color");
        ASSERT_TRUE(run.ReachHandleField());
        run.FinishForm(1);
        std::string output = run.Output();
        EXPECT_NE(output.find("\x1b>"), std::string::npos);
        EXPECT_EQ(output.find("\x1b="), std::string::npos) << "application keypad on xterm";
    }
    {
        // tmux sends keypad Enter as Ctrl+J to a numeric keypad; the
        // terminal says its keypad was in application mode when asked.
        RecordedRun run("tmux-256color");
        ASSERT_TRUE(run.OutputHas("\x1b[?66$p"));
        run.Session.SendBytes("\x1b[?66;1$y");
        ASSERT_TRUE(run.ReachHandleField());
        run.FinishForm(1);
        std::string output = run.Output();
        ASSERT_NE(output.find("\x1b="), std::string::npos) << "no application keypad in tmux";
        EXPECT_GT(output.rfind("\x1b="), output.rfind("\x1b[?2004l")) << "keypad not as found";
    }
}

// The handle field full (25 letters), 20,000 more keys typed at once, each
// refused with a 50 ms beep: the break key still ends the program at once.
TEST(KeyInput, TheBreakKeyActsAtOnceWhateverIsQueued) {
    RecordedRun run;
    ASSERT_TRUE(run.ReachHandleField());
    run.Session.SendBytes(std::string(25, 'f'));
    ASSERT_TRUE(run.CursorAt(37, 3));
    std::ofstream(run.Dir.File("flood")) << std::string(20000, 'x');
    run.Session.Tmux({"load-buffer", "-b", "korvid-flood", run.Dir.File("flood")});
    run.Session.Tmux(
        {"paste-buffer", "-r", "-b", "korvid-flood", "-t", run.Session.Query("#{session_name}")});
    std::this_thread::sleep_for(1s);
    auto pressed = std::chrono::steady_clock::now();
    run.Session.SendBytes("\x1c");
    while (!std::filesystem::exists(run.Dir.Path / "after") &&
           std::chrono::steady_clock::now() - pressed < 10s) {
        std::this_thread::sleep_for(2ms);
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - pressed);
    ASSERT_TRUE(run.Session.WaitForExit(5s));
    EXPECT_EQ(run.Session.ExitStatus(), 255);
    // 100 ms for the program, the rest for tmux and the shell around it.
    EXPECT_LT(took.count(), 300) << "the break key took " << took.count() << " ms";
    std::printf("break key with a full queue: %lld ms\n", static_cast<long long>(took.count()));
}

} // namespace
