// A board's way of running a door on Linux, for the door tests: the door on
// a pseudo-terminal of the caller's size (forkpty), raw as Synchronet makes
// it for a binary door, with the environment the board sets (TERM=pc3) and
// the drop file it writes; what the door writes is read as it comes. Also
// the other end of a telnet door: a program started with the caller's
// socket and no terminal at all.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

using namespace std::chrono_literals;

struct LaunchSetup {
    std::vector<std::string> Arguments; // the program first
    std::vector<std::string> Environment;
    std::string Directory;
    int Columns = 80;
    int Rows = 25;
    // Raw, as for a binary door; else the pseudo-terminal's defaults.
    bool Raw = true;
};

// A process on a pseudo-terminal of its own.
struct PtyProcess {
    pid_t Pid = -1;
    int Master = -1;
    // Every byte it has written so far.
    std::string Output;
    int Status = -1;
    std::chrono::steady_clock::time_point Started;
    std::chrono::steady_clock::time_point Ended;

    explicit PtyProcess(const LaunchSetup& setup);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    void Send(std::string_view bytes) const;
    // Reads what comes within `within`; false once the other side has gone
    // and nothing more is there.
    bool Pump(std::chrono::milliseconds within);
    // Reads until `done` holds or `timeout` has passed.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Until the process has ended (its status in Status), reading all the
    // while.
    bool WaitForExit(std::chrono::milliseconds timeout);
    bool Exited() const { return Status >= 0; }
    // The pseudo-terminal's settings as they are now (its line discipline).
    std::string Settings() const;

  private:
    void Reap(bool wait);
};

// A program started without a terminal (a new session, /dev/null for its
// standard streams), holding `keptFd` open as the same descriptor number.
struct PlainProcess {
    pid_t Pid = -1;
    int Status = -1;
    std::chrono::steady_clock::time_point Started;
    std::chrono::steady_clock::time_point Ended;

    PlainProcess(const LaunchSetup& setup, int keptFd);
    ~PlainProcess();
    PlainProcess(const PlainProcess&) = delete;
    PlainProcess& operator=(const PlainProcess&) = delete;

    bool Poll();
    bool Exited() const { return Status >= 0; }
};

// A DOOR32.SYS as a board writes it, CR LF line ends.
std::string Door32Sys(int commType, int handle, int minutesLeft, int emulation, int node);
// A 52-line DOOR.SYS with the seconds and minutes left and the graphics
// mode ("GR", "NG").
std::string DoorSys(int node, int secondsLeft, const std::string& graphics);
