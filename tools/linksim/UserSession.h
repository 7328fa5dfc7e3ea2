// A user at the far end of a link who waits for each screen to settle before
// going on: the title, its key, the form; three keys typed one at a time
// and a burst of five 50 ms apart into the first field, each waited for;
// then the break key. What the user saw is left in the run for the figures.
#pragma once

#include "Analysis.h"
#include "ProgramTrace.h"
#include "Relay.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SessionRun;

struct SessionSetup {
    std::string Program;
    LinkShape Link;
    bool TerminalAnswers = true;
    // False: the terminal reads only as fast as the link carries (the
    // program under ssh, whose buffers then fill).
    bool DrainAtOnce = true;
    // The screen has settled once nothing has changed on it for this long:
    // longer than a fade over a blank screen, in which nothing changes.
    std::int64_t SettledNs = 2'000'000'000;
    // The command to run instead of the program on the relay's own
    // terminal (ssh), given the run's directory, the report's path and how
    // long linksim-after is to listen.
    std::function<std::vector<std::string>(const std::string&, const std::string&, int)> Command;
    // Besides TERM, COLORTERM, PATH and HOME, for the relay's command.
    std::vector<std::string> Environment;
    // COLORTERM=truecolor in the environment; else the program runs in
    // 256 colours, as behind an sshd that does not accept COLORTERM.
    bool TrueColour = true;
    // The terminal answers the questions about its modes, as xterm.
    bool TerminalAnswersModes = false;
    // The terminal keeps a palette of its own (OSC 4), as xterm.
    bool TerminalKeepsPalette = false;
    // How long linksim-after listens for what reaches the terminal after
    // the program: 0 for as long as a shell would take on the link.
    int ListenMs = 0;
    // Called with the run and its directory before the directory goes.
    std::function<void(SessionRun&, const std::string&)> AfterRun;
};

struct SessionRun {
    bool Ok = false;
    std::string Failure;
    RelayRecord Record;
    std::int64_t TitleKeyArrived = 0;     // at the program
    std::int64_t FirstFormKeyArrived = 0; // the first letter typed on the form
    std::int64_t FirstOutputNs = 0;       // the first bytes' arrival, after the start
    std::int64_t TitleSettledNs = 0;      // after the start
    std::int64_t FormSettledNs = 0;       // after the title key was pressed
    std::vector<double> EchoMs;           // each of the three single keys
    double BurstLastEchoMs = 0;           // the last of the burst
    std::int64_t BreakSent = 0;
    // The terminal's palette after the run is the one it started with.
    bool PaletteAsFound = false;
    // The program's reads and writes on its terminal, where it was traced.
    std::vector<TracedCall> ProgramCalls;
};

SessionRun RunWaitingUser(const SessionSetup& setup);

// What only a run over the local link shows: when the screen changes in
// the program, and the frames of the fades between the title and the form.
struct LocalReference {
    ChangeSchedule Title;
    ChangeSchedule Form;
    double FadesMs = 0; // from the fades' first frame to their last
    double FrameBytes = 0;
    double Frames = 0;
};

LocalReference ReferenceOf(const SessionRun& local);

struct ScreenFigures {
    double OldestScreenMs = 0;
    double FadeFrames = 0;      // of the fades between the title and the form
    double CarriableFrames = 0; // as many as the link could have carried then
    double LargestFrameBytes = 0;
    // The oldest screen less the arriving frame's own time on the link.
    double OldestBeyondFrameMs = 0;
    // The last frames of the title and of the form before their keys.
    double TitleLastFrameBytes = 0;
    double FormLastFrameBytes = 0;
    // Where the fades go by the terminal's palette: their steps (frames
    // that set palette entries and draw no cell) that reached the terminal
    // a second, and the longest it went without one, both over the time
    // between steps with no other frame arriving in it (the picture drawn
    // between two fades is not a step, and no pace can make its time on
    // the link shorter).
    double PaletteStepsPerSecond = 0;
    double LongestStepGapMs = 0;
    double PaletteSteps = 0;
};

ScreenFigures FiguresOf(const SessionRun& run, const LocalReference& reference,
                        const LinkShape& link);

// The bound on the oldest screen in the link tests: a round trip and
// 0.3 s, or, where every frame of the fades is as large as the largest,
// twice its time on the link and the delay (and 0.1 s): the screen goes
// out of date while the next frame is on its way, and that one cannot go
// before the link has carried the one before it.
double OldestScreenBoundMs(const LinkShape& link, double largestFrameBytes);
