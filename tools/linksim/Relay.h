// A program run over a simulated link: the program gets a pseudo-terminal of
// its own; the relay drains what it writes at once into an unbounded queue
// (as sshd does), carries that at the link's rate and delivers it the link's
// delay later to a FarTerminal, whose status answers and the keys typed at
// the far end travel back over the same kind of link. Every byte is stamped
// with when the program wrote it and when it reached the far end.
//
// The program is started under linksim-after, which, once it has ended,
// listens on the terminal for a while as a shell would and reports what
// arrived there (answers left for the shell) with the exit status.
#pragma once

#include "FarTerminal.h"
#include "Link.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct RelayOptions {
    LinkShape Link;
    // False: the terminal reads the program's side only as fast as the link
    // carries it, so a backlog builds up behind it (in ssh's buffers, when
    // the program runs under ssh).
    bool DrainAtOnce = true;
    bool TerminalAnswers = true;
    // The terminal also answers the questions about its modes, as xterm.
    bool TerminalAnswersModes = false;
    // The terminal keeps a palette that OSC 4 sets and asks about.
    bool TerminalKeepsPalette = false;
    std::vector<std::string> Environment;
    std::string Directory;
};

struct WrittenChunk {
    std::int64_t Time; // when the relay read it, as soon as it was written
    std::size_t End;   // offset in Output after it
};

struct ArrivedChunk {
    std::int64_t Time;
    std::size_t End;
    bool Visible; // holds more than status queries and frame brackets
};

struct KeyTrip {
    std::int64_t Sent;        // typed at the far end
    std::int64_t Arrived = 0; // written into the program's terminal; 0 until then
    std::size_t End;          // offset in the stream going back
    char Last;                // the last byte typed
};

struct RelayRecord {
    std::int64_t Start = 0;
    std::string Output;
    std::vector<WrittenChunk> Written;
    std::vector<ArrivedChunk> Arrived;
    std::vector<KeyTrip> Keys;
    int Answers = 0;
    // From linksim-after, once the program has ended.
    bool Ended = false;
    int Status = -1; // exit status, or 128 + signal
    std::int64_t ProgramExit = 0;
    std::string Leftover; // what reached the terminal after the program ended
};

struct Relay {
    RelayOptions Options;
    pid_t Child = -1;
    int Master = -1;
    // Held open so that the master side never hangs up, even before the
    // program has opened its side or after it has ended.
    int Slave = -1;
    std::string ReportPath;
    Link Down;
    Link Up;
    FarTerminal Far;
    std::string UpStream; // keys and answers in the order they were sent
    std::size_t UpWritten = 0;
    bool ChildDone = false;
    bool MasterDone = false;
    std::int64_t LastVisible = 0;
    RelayRecord Record;
};

// The command that runs `program` under linksim-after: it reports to
// `reportPath` after listening `listenMs` for bytes left on the terminal.
std::vector<std::string> AfterExitCommand(const std::string& reportPath, int listenMs,
                                          const std::vector<std::string>& program);

// Runs `command` (an absolute path first) on a new 80 x 25 pseudo-terminal,
// raw as a terminal emulator leaves it. `reportPath` is where its
// linksim-after reports.
bool StartRelay(Relay& relay, const RelayOptions& options, const std::vector<std::string>& command,
                const std::string& reportPath);

// Carries bytes both ways until `until`; false once the program has ended and
// nothing is left in flight.
bool PumpRelay(Relay& relay, std::int64_t until);

// Keys typed at the far end now.
void TypeAtFarEnd(Relay& relay, std::string_view keys);

// Runs until nothing that can be seen has arrived for `quietNs`, counted
// from now at the earliest (at most `limitNs`); returns when the last
// visible bytes arrived.
std::int64_t WaitForSettled(Relay& relay, std::int64_t quietNs, std::int64_t limitNs);

// Runs until something that can be seen has arrived (at most `limitNs`).
void WaitForFirstVisible(Relay& relay, std::int64_t limitNs);

// Runs until `letter` has reached the far end, outside any control
// sequence, in what the program wrote after offset `from`; the time it
// arrived, or -1 after `limitNs`.
std::int64_t WaitForLetter(Relay& relay, std::size_t from, char letter, std::int64_t limitNs);

// Runs until the program has ended and everything has arrived (at most
// `limitNs`); then the record holds linksim-after's report. Kills the
// program if it has not ended by then.
bool FinishRelay(Relay& relay, std::int64_t limitNs);

std::int64_t RelayNow();

// A new pseudo-terminal of 80 x 25: its master side, non-blocking and
// close-on-exec, and the name of its slave side.
bool OpenPseudoTerminal(int& master, std::string& slaveName);

// For a child between fork and exec (async-signal-safe calls only): a new
// session whose controlling terminal is the pseudo-terminal `slaveName`,
// on descriptors 0 to 2, with `settings` (as sshd gives a session the
// settings of the client's terminal), or raw when null.
bool BecomeTerminalSession(const char* slaveName, const termios* settings = nullptr);
