// The program on a pseudo-terminal of the test's own. Its output is read
// and kept, and each status question (ESC [ 5 n) answered after
// AnswerDelay, as over a slow link, while Answering; or, as a terminal that
// takes no output, never read at all (or not while Busy). In the background: in a process
// group of its own that no shell will continue (an orphaned one), so that a
// stop does nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

#include "e2e/ScreenCapture.h"

using namespace std::chrono_literals;

struct TerminalSetup {
    bool Read = true;
    std::chrono::milliseconds AnswerDelay = 200ms;
    bool Background = false;
    std::string Directory = ".";
};

struct OwnTerminal {
    int Master = -1;
    pid_t Pid = -1;    // the program
    pid_t Leader = -1; // the session's leader, holding the terminal, in the background case
    std::atomic<bool> Answering = true;
    std::atomic<bool> Busy = false;
    std::atomic<bool> Finished = false;
    std::thread Reader;
    mutable std::mutex Lock;
    std::string Output;

    explicit OwnTerminal(const TerminalSetup& setup);
    ~OwnTerminal();
    OwnTerminal(const OwnTerminal&) = delete;
    OwnTerminal& operator=(const OwnTerminal&) = delete;

    // What the program has written so far.
    std::string Seen() const;
    // Waits up to `limit` for `ready` of the output so far.
    bool AwaitOutput(const std::function<bool(const std::string&)>& ready,
                     std::chrono::milliseconds limit = 15s) const;
    // Raw, once the program has written anything: typed ahead after that,
    // Enter stays CR.
    void TypeOnceRaw(std::string_view keys) const;
    void Type(std::string_view keys) const;
    // The program's status, once it has ended within `limit`; -1 otherwise.
    int StatusWithin(std::chrono::milliseconds limit);
    // How many bytes typed the program has not read yet.
    int Unread() const;
    // How many bytes the program wrote that are waiting to be read here.
    int Unshown() const;

  private:
    void ReadAndAnswer(std::chrono::milliseconds delay);
};

// What a real terminal shows for `bytes`: tmux, in a raw pane of 80 x 25
// that takes them from a file.
SeenScreen ShownByTmux(const std::string& bytes);
