// The program in a tmux pane of a fresh directory, wrapped in a shell that
// keeps what a test needs to see how the program left the terminal: the
// terminal's settings (stty -g) before and after it, its process id, and a
// line the shell prints once it has ended, in whatever colours it left set.
// Also the moments of a run a test acts at, and the pictures as they should
// look.
#pragma once

#include "console/Types.h"
#include "e2e/ScreenCapture.h"
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct PaneSetup {
    int Columns = 80;
    int Rows = 25;
    // Shell redirections for the program, such as "> out".
    std::string Redirections;
    // Bytes the shell prints before the program: the modes an earlier
    // program left the terminal in.
    std::string LeftBefore;
    // Words the program is started behind, as "unshare -m" or a relay,
    // which executes it; one that runs it as a child of its own writes that
    // child's process id into the file "pid" (by a rename) before the
    // program's first output can be seen.
    std::string Launcher;
    // False: the shell prints nothing after the program, which leaves its
    // last screen as it is.
    bool PrintsAfterProgram = true;
};

// What the shell prints on a line of its own after the program.
extern const std::string AfterProgramLine;

struct ProgramPane {
    TestDirectory Dir;
    TmuxSession Session;

    explicit ProgramPane(const PaneSetup& setup = {});

    // The program's process id once it is known, or 0.
    pid_t Pid() const;
    void Signal(int signal) const;
    // "1" when the terminal's cursor is shown.
    std::string CursorFlag() const;

    // The moments of a run, each waited for in turn.
    // The first fade-out: the program has the terminal, the cursor is
    // hidden and nothing is shown yet.
    bool ReachFirstFade() const;
    // The title picture in its full colours, waiting for a key.
    bool ReachTitle() const;
    // From the title: the form up and "abc" typed into the handle field.
    bool ReachHandleField() const;

    // After the end: the line AfterProgramLine was printed on, as
    // capture-pane -e gives it (the SGR state of its first cell first).
    std::string LineAfterProgram() const;
    // The settings saved before the program, and after it.
    std::string SettingsBefore() const { return Dir.Read("before"); }
    std::string SettingsAfter() const { return Dir.Read("after"); }
};

// A case's description as a test name: "SIGINT in a field" ->
// "SIGINTInAField".
std::string CaseNameOf(const char* description);

// A picture of the program's sources.
ScreenImage LoadProgramPicture(const std::string& name);

// The cells of the screen that differ from `picture`, a few of them
// described; "" when none does.
std::string PictureDifferences(const SeenScreen& seen, const ScreenImage& picture);

// The form as the line editor leaves it once the first `count` answers are
// typed (plainly, each character at the end) and accepted: each answer green
// on black with the editor's two blank cells after it, and the next field's
// first cell blank, where the cursor waits.
ScreenImage FormWithAnswers(const ScreenImage& form, const std::vector<std::string>& answers,
                            std::size_t count);

// Waits until the pane shows `picture`; "" then, or what still differed.
std::string AwaitPicture(const TmuxSession& session, const ScreenImage& picture,
                         std::chrono::milliseconds timeout = 15s);
