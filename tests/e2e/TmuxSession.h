// Driving programs in a real terminal for the end-to-end tests: a tmux
// session of a given size on a socket of this test process's own, with TERM
// and the colour variables set explicitly, exact bytes typed with
// send-keys -H, and the screen read back with capture-pane.
#pragma once

#include "e2e/TestDirectory.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

struct ProcessResult {
    int Status = -1; // exit status, or 128 + signal
    std::string Output;
};

// Runs `argv` (looked up in PATH) with standard input from /dev/null and
// returns what it wrote on standard output.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// `text` as one word for sh.
std::string ShellQuote(std::string_view text);

struct TmuxOptions {
    int Columns = 80;
    int Rows = 25;
    std::string Term = "xterm-256color";
    // Set in the pane besides TERM; COLORTERM and XTERM_VERSION are unset
    // unless given here.
    std::vector<std::pair<std::string, std::string>> Environment;
    // The pane's working directory; empty: this process's.
    std::string Directory;
};

// Options for a pane whose working directory is `dir`.
inline TmuxOptions InDirectory(const TestDirectory& dir) {
    TmuxOptions options;
    options.Directory = dir.Path.string();
    return options;
}

// One session with one pane running `shellCommand` under sh. The pane stays
// after the command ends, with its last screen and cursor as the command left
// them; the command's exit status is kept in a file of the session's own.
class TmuxSession {
  public:
    explicit TmuxSession(const std::string& shellCommand, const TmuxOptions& options = {});
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The screen's text, rows joined by '\n' (tmux drops trailing blanks).
    std::string Screen() const;
    // The rows down to the last one that is not blank.
    std::vector<std::string> ScreenLines() const;
    // The same with the SGR sequences of the cells' colours.
    std::string ScreenWithColours() const;
    // Row `row` (1-based) of the screen, "" past the end.
    std::string Line(int row) const;

    // Types these exact bytes into the pane.
    void SendBytes(std::string_view bytes) const;
    void Resize(int columns, int rows) const;

    // Polls the screen until `ready` holds for it; false on timeout.
    bool WaitFor(const std::function<bool(const std::string& screen)>& ready,
                 std::chrono::milliseconds timeout = 5s) const;
    bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 5s) const;
    // Until the pane's command has ended.
    bool WaitForExit(std::chrono::milliseconds timeout = 10s) const;
    // The ended command's exit status (as sh gives it: 128 + signal when the
    // command was killed), or -1 while it runs.
    int ExitStatus() const;

    // A tmux format (such as "#{cursor_x}") evaluated for the pane.
    std::string Query(std::string_view format) const;
    // Runs a tmux command on this session's server; returns its output.
    std::string Tmux(std::vector<std::string> arguments) const;
    // The session's name, for a tmux command's target.
    const std::string& Target() const { return Name; }

  private:
    std::string Name;
    TestDirectory Files;
};

// The tmux socket name this test process uses.
const std::string& TmuxSocket();
