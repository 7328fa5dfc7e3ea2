// A key script typed into the real program in tmux, and what the run leaves
// behind. Typed slowly, each key waits until the program has read the one
// before and the screen has stayed the same for a while; typed at once, the
// keys go in one write (one piece for each Esc, which the program would
// take together with the key after it for Alt, so that each Esc is read and
// followed by silence), from the title, from the first fade or through a
// relay that delays both ways. The ways out besides the form's own end: a
// korvid.app that cannot be written (a directory of that name, a file even
// root may not change, a read-only mount), the break key or a signal
// cutting the keys short, and a window made too small while the keys are
// being taken.
#pragma once

#include "e2e/KeyScript.h"
#include "e2e/ProgramPane.h"

#include <string>
#include <vector>

enum class Typing { Slowly, AtOnce, DuringFade, BehindRelay };

enum class WayOut {
    Finished,          // the form done: korvid.app written, the closing picture
    FileIsADirectory,  // the create refused: report 005
    FileImmutable,     // an existing korvid.app even root may not write: report 005
    ReadOnlyDirectory, // the working directory on a read-only mount: report 150
    BreakKey,          // the break key typed before key Cut
    Sigterm,           // SIGTERM before key Cut
    Sighup,            // SIGHUP before key Cut
    Resize,            // the window 60 x 20 before key Cut, 80 x 25 again later
};

const char* NameOf(Typing typing);
const char* NameOf(WayOut way);

struct RunPlan {
    KeyScript Keys;
    WayOut Way = WayOut::Finished;
    std::size_t Cut = 0;
};

// The break key and the two signals cut the keys short.
bool IsCut(WayOut way);

// The screen as tmux shows it, with the cursor (0-based).
struct Snapshot {
    std::string Capture; // capture-pane -e
    int Column = -1;
    int Row = -1;
    bool CursorShown = false;
    bool operator==(const Snapshot&) const = default;
};

struct EndState {
    Snapshot Last;
    int Status = -1;
    bool HasFile = false;
    std::string File;
    bool SettingsKept = false;
};

// Both runs of a plan side by side, each in a pane of its own: the one typed
// at once is started and its keys sent, then the slow one typed, then both
// waited for.
struct PairResult {
    std::string Failure; // "" when both could be driven to their end
    EndState Slow;
    EndState Fast;
    // The slow run's settled screens: [0] the title, [j] after j keys.
    std::vector<Snapshot> SlowScreens;
};

PairResult RunSlowAndFast(const RunPlan& plan, Typing fast);

// Whether this machine's temporary directory takes the immutable flag.
bool ImmutableFilesWork();

// "" when the two ends are the same: the screen cell for cell (a blank's
// foreground aside) with its colours, the cursor, the status, korvid.app
// and the terminal's settings given back; else what differs.
std::string EndDifferences(const EndState& slow, const EndState& fast);

// For a cut run: "" when `end` is that of a slow run cut after some of its
// keys: one of `screens` from `from` on (the cursor shown again), with "^C" at its cursor,
// or at a field's second cell (the break acted on within the redraw before
// the field's next key read) when `showsBreak`; a blank screen too where
// `blankAllowed` (a hangup in the first fade). Status 255, the settings
// given back, no korvid.app. Else what differs from the nearest of them.
std::string CutDifferences(const std::vector<Snapshot>& screens, std::size_t from,
                           const EndState& end, bool showsBreak, bool blankAllowed);
