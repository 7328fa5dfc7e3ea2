// Job control from an interactive shell with job control (bash and dash) in
// a real terminal: a stop gives the terminal back as it was found, the
// shell's fg takes the run up again where it was, repainted whole, and a
// job sent on in the background waits, stopped, until it is brought back.
#include "e2e/ProgramPane.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

namespace {

// An interactive shell in a tmux pane of a fresh directory; the program is
// started from it as a job, through a shell that notes its process id.
// 24-bit colours, so that the pictures can be compared exactly.
TmuxOptions Options(const TestDirectory& dir) {
    TmuxOptions options = InDirectory(dir);
    options.Environment = {{"COLORTERM", "truecolor"}};
    return options;
}

struct JobShell {
    TestDirectory Dir;
    TmuxSession Session;
    // dash, which leaves bracketed paste as it finds it (bash's line
    // editing turns it on for itself).
    bool Dash;

    explicit JobShell(const std::string& shell)
        : Session("exec env PS1='$ ' " + shell, Options(Dir)), Dash(shell.rfind("dash", 0) == 0) {
        Session.Tmux({"set-option", "-s", "escape-time", "0"});
    }

    void Type(const std::string& line) const { Session.SendBytes(line + "\r"); }

    void StartProgram() const {
        Type("stty -g > before; sh -c 'echo $$ > pid; exec " + std::string(KORVID_BINARY) + "'");
    }

    pid_t Pid() const {
        std::string pid = Dir.Read("pid");
        return pid.size() > 1 && pid.back() == '\n' ? pid_t(std::stoi(pid)) : 0;
    }

    // The kernel's word: the process is stopped (state T in /proc).
    bool Stopped() const {
        std::ifstream stat("/proc/" + std::to_string(Pid()) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "T";
    }

    // The shell's own notes of stopped jobs on the screen.
    int StopsSeen() const {
        std::string screen = Session.Screen();
        int count = 0;
        for (std::size_t at = screen.find("Stopped"); at != std::string::npos;
             at = screen.find("Stopped", at + 1)) {
            ++count;
        }
        return count;
    }

    bool WaitForStops(int count) const {
        return Session.WaitFor([&](const std::string&) { return StopsSeen() >= count; });
    }

    // The terminal's settings, as `stty -g` in the shell prints them into
    // `file`.
    std::string SettingsInto(const std::string& file) const {
        Type("stty -g > " + file);
        Session.WaitFor([&](const std::string&) {
            std::string settings = Dir.Read(file);
            return !settings.empty() && settings.back() == '\n';
        });
        return Dir.Read(file);
    }

    // What a stopped program must have left: the settings found, the
    // cursor shown, the keypad back in its normal mode, and (seen in dash)
    // bracketed paste off: a paste then reaches the shell as it stands.
    void ExpectTerminalGivenBack() const {
        EXPECT_EQ(Session.Query("#{cursor_flag},#{keypad_flag}"), "1,0");
        std::string before = Dir.Read("before");
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(SettingsInto("stopped"), before);
        if (Dash) {
            Session.Tmux({"set-buffer", "-b", "korvid-paste", "echo pas''ted"});
            Session.Tmux({"paste-buffer", "-p", "-r", "-b", "korvid-paste", "-t",
                          Session.Query("#{session_name}")});
            Type("");
            EXPECT_TRUE(Session.WaitForText("\npasted\n")) << Session.Screen();
            EXPECT_EQ(Session.Screen().find("200~"), std::string::npos) << Session.Screen();
        }
    }

    bool ReachHandleFieldWith(const std::string& typed) const {
        std::string where = "1," + std::to_string(11 + typed.size()) + ",2";
        return Session.WaitFor([&](const std::string& screen) {
            return screen.find("HaNDLe [" + typed) != std::string::npos &&
                   Session.Query("#{cursor_flag},#{cursor_x},#{cursor_y}") == where;
        });
    }

    // The rest of the form left empty; the shell then notes the status.
    void FinishForm() const {
        Session.SendBytes(std::string(27, '\r'));
        ASSERT_TRUE(
            Session.WaitFor([&](const std::string&) { return Session.Line(23) == "$"; }, 10s))
            << Session.Screen();
        Type("echo status=$?");
        EXPECT_TRUE(Session.WaitForText("status=0")) << Session.Screen();
        EXPECT_EQ(SettingsInto("after"), Dir.Read("before"));
    }
};

struct StopCase {
    const char* Shell;
    int Signal;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.Shell << ", " << sigabbrev_np(c.Signal);
}

class StopInAField : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopInAField, GivesTheTerminalBackAndGoesOnAfterFg) {
    JobShell shell(GetParam().Shell);
    shell.StartProgram();
    ASSERT_TRUE(AwaitPicture(shell.Session, LoadProgramPicture("intro.pic")).empty());
    shell.Session.SendBytes(" ");
    ASSERT_TRUE(shell.ReachHandleFieldWith("")) << shell.Session.Screen();
    shell.Session.SendBytes("abc");
    ASSERT_TRUE(shell.ReachHandleFieldWith("abc")) << shell.Session.Screen();

    ASSERT_EQ(kill(shell.Pid(), GetParam().Signal), 0);
    ASSERT_TRUE(shell.WaitForStops(1)) << shell.Session.Screen();
    shell.ExpectTerminalGivenBack();

    shell.Type("fg");
    // Repainted whole, the cursor back in the field, raw again: Ctrl+Z is
    // a key (26) and Enter is CR, which ends the field.
    ASSERT_TRUE(shell.ReachHandleFieldWith("abc")) << shell.Session.Screen();
    std::string differences = PictureDifferences(ParseCapture(shell.Session.ScreenWithColours()),
                                                 LoadProgramPicture("form.pic"));
    EXPECT_EQ(differences.substr(0, 17), "column 12, row 3:") << differences;
    EXPECT_NE(differences.find("\ncolumn 14, row 3:"), std::string::npos) << differences;
    EXPECT_EQ(differences.find("more cells"), std::string::npos) << differences;
    shell.Session.SendBytes("d\x1a");
    shell.FinishForm();
    EXPECT_EQ(shell.Dir.Read("korvid.app").rfind("Handle         : abcd\x1a\r\n", 0), 0u)
        << shell.Dir.Read("korvid.app").substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(Shells, StopInAField,
                         ::testing::Values(StopCase{"bash --norc --noprofile -i", SIGTSTP},
                                           StopCase{"bash --norc --noprofile -i", SIGTTIN},
                                           StopCase{"bash --norc --noprofile -i", SIGTTOU},
                                           StopCase{"dash -i", SIGTSTP},
                                           StopCase{"dash -i", SIGTTIN},
                                           StopCase{"dash -i", SIGTTOU}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.Shell[0] == 'b' ? "bash_" : "dash_") +
                                    (info.param.Signal == SIGTSTP   ? "TSTP"
                                     : info.param.Signal == SIGTTIN ? "TTIN"
                                                                    : "TTOU");
                         });

class JobControl : public ::testing::TestWithParam<const char*> {};

// The fade goes on from where it was, the title comes up in full colour.
TEST_P(JobControl, StopDuringAFadeGoesOnWithTheFade) {
    JobShell shell(GetParam());
    shell.StartProgram();
    ASSERT_TRUE(shell.Session.WaitFor([&](const std::string&) {
        return shell.Pid() > 0 && shell.Session.Query("#{cursor_flag}") == "0";
    })) << shell.Session.Screen();
    ASSERT_EQ(kill(shell.Pid(), SIGTSTP), 0);
    ASSERT_TRUE(shell.WaitForStops(1)) << shell.Session.Screen();
    shell.ExpectTerminalGivenBack();
    shell.Type("fg");
    EXPECT_EQ(AwaitPicture(shell.Session, LoadProgramPicture("intro.pic")), "");
    shell.Session.SendBytes(" ");
    ASSERT_TRUE(shell.ReachHandleFieldWith("")) << shell.Session.Screen();
    shell.FinishForm();
}

// bg: a program that needs the terminal stops again at once (as a job that
// writes to the terminal from the background does) and draws nothing until
// fg.
TEST_P(JobControl, SentToTheBackgroundItWaitsForFg) {
    JobShell shell(GetParam());
    shell.StartProgram();
    ASSERT_TRUE(AwaitPicture(shell.Session, LoadProgramPicture("intro.pic")).empty());
    ASSERT_EQ(kill(shell.Pid(), SIGTSTP), 0);
    ASSERT_TRUE(shell.WaitForStops(1)) << shell.Session.Screen();
    shell.Type("bg");
    ASSERT_TRUE(shell.Session.WaitFor([&](const std::string&) { return shell.Stopped(); }));
    shell.Type(""); // the shell tells of the stop before its next prompt
    ASSERT_TRUE(shell.WaitForStops(2)) << shell.Session.Screen();
    shell.ExpectTerminalGivenBack();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shell.Session.ScreenLines().back(), "$") << "drawn from the background\n"
                                                       << shell.Session.Screen();
    shell.Type("fg");
    EXPECT_EQ(AwaitPicture(shell.Session, LoadProgramPicture("intro.pic")), "");
    shell.Session.SendBytes(" ");
    ASSERT_TRUE(shell.ReachHandleFieldWith("")) << shell.Session.Screen();
    shell.FinishForm();
}

// SIGSTOP cannot be caught, so nothing is given back meanwhile; bash keeps
// the job's settings and gives them back at fg, and SIGCONT has the program
// paint everything again and go on.
TEST(JobControlBash, ContinuedAfterSigstopItRepaintsAndGoesOn) {
    JobShell shell("bash --norc --noprofile -i");
    shell.StartProgram();
    ASSERT_TRUE(AwaitPicture(shell.Session, LoadProgramPicture("intro.pic")).empty());
    ASSERT_EQ(kill(shell.Pid(), SIGSTOP), 0);
    ASSERT_TRUE(shell.WaitForStops(1)) << shell.Session.Screen();
    shell.Type("clear; fg");
    EXPECT_EQ(AwaitPicture(shell.Session, LoadProgramPicture("intro.pic")), "");
    shell.Session.SendBytes(" ");
    ASSERT_TRUE(shell.ReachHandleFieldWith("")) << shell.Session.Screen();
    shell.FinishForm();
}

INSTANTIATE_TEST_SUITE_P(Shells, JobControl,
                         ::testing::Values("bash --norc --noprofile -i", "dash -i"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'b' ? "bash" : "dash");
                         });

} // namespace
