#include "e2e/ScriptRun.h"

#include "e2e/ExpectedApplicationFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string RelayProgram = KORVID_TEST_TOOLS_DIR "/delay-relay";
constexpr auto RelayDelay = 50ms;
constexpr int SmallColumns = 60;
constexpr int SmallRows = 20;
// How long a window made too small stays so at the most, once the slow run
// is done: longer than a form typed ahead and the closing fades take.
constexpr auto SmallAtMost = 5s;

// The program's key decoder takes an Esc followed within 50 ms by another
// byte for Alt with that key.
constexpr auto AfterEsc = 70ms;
// A screen is settled once it has stayed the same this long, with nothing
// typed left unread.
constexpr auto Quiet = 40ms;
constexpr auto SettleLimit = 10s;

// The working directory read-only for the program alone, in a mount
// namespace of its own.
constexpr std::string_view ReadOnlyLauncher =
    "mount --bind -o ro \"$PWD\" \"$PWD\" && cd \"$PWD\" && exec \"$@\"\n";

// The immutable flag (chattr +i) on or off: a file even root may not open
// for writing.
bool SetImmutable(const std::string& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return done;
}

bool IsEsc(const std::string& key) {
    return key == EscKey;
}

struct ScriptRun {
    RunPlan Plan;
    Typing How;
    TestDirectory Tools;
    std::unique_ptr<ProgramPane> Pane;
    int Terminal = -1;     // the program's terminal (behind a relay, the relay's)
    int PaneTerminal = -1; // the pane's
    bool Immutable = false;
    Clock::time_point MadeSmall; // when the window was made too small

    ScriptRun(const RunPlan& plan, Typing how) : Plan(plan), How(how) {
        PaneSetup setup;
        setup.PrintsAfterProgram = false;
        if (how == Typing::BehindRelay) {
            setup.Launcher = RelayProgram + " " + std::to_string(RelayDelay.count());
        }
        if (plan.Way == WayOut::ReadOnlyDirectory) {
            std::ofstream(Tools.File("read-only")) << ReadOnlyLauncher;
            setup.Launcher += (setup.Launcher.empty() ? "" : " ") +
                              std::string("unshare -m --propagation private sh ") +
                              Tools.File("read-only");
        }
        Pane = std::make_unique<ProgramPane>(setup);
        std::string file = Pane->Dir.File("korvid.app");
        if (plan.Way == WayOut::FileIsADirectory) {
            std::filesystem::create_directory(file);
        } else if (plan.Way == WayOut::FileImmutable) {
            std::ofstream(file, std::ios::binary) << "older\r\n";
            Immutable = SetImmutable(file, true);
        }
    }

    ~ScriptRun() {
        if (Immutable) {
            SetImmutable(Pane->Dir.File("korvid.app"), false);
        }
        for (int fd : {Terminal, PaneTerminal}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    const TmuxSession& Session() const { return Pane->Session; }

    // Once the program's process id is its own (behind a relay, after the
    // relay has written it): its terminal and the pane's, to see what is
    // typed and not yet read.
    void OpenTerminals() {
        std::error_code error;
        std::string own =
            std::filesystem::read_symlink("/proc/" + std::to_string(Pane->Pid()) + "/fd/0", error)
                .string();
        Terminal = open(own.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        PaneTerminal =
            open(Session().Query("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    }

    // The program has ended (a break or a signal ending it before all the
    // keys were sent): what comes after is the shell's.
    bool Ended() const {
        pid_t pid = Pane->Pid();
        return Session().ExitStatus() >= 0 || (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH);
    }

    int Unread() const {
        int total = 0;
        for (int fd : {Terminal, PaneTerminal}) {
            int count = 0;
            if (fd >= 0 && ioctl(fd, FIONREAD, &count) == 0) {
                total += count;
            }
        }
        return total;
    }
};

Snapshot Look(const TmuxSession& session) {
    const std::string& target = session.Target();
    std::string out =
        session.Tmux({"capture-pane", "-p", "-e", "-t", target, ";", "display-message", "-p", "-t",
                      target, "#{cursor_x} #{cursor_y} #{cursor_flag}"});
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    std::size_t lastLine = out.rfind('\n');
    Snapshot seen;
    seen.Capture = lastLine == std::string::npos ? "" : out.substr(0, lastLine);
    int flag = 0;
    std::sscanf(out.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1), "%d %d %d",
                &seen.Column, &seen.Row, &flag);
    seen.CursorShown = flag == 1;
    return seen;
}

// Until the screen has stayed the same for `quiet` with nothing typed left
// unread, and `least` has passed since `since`; false after SettleLimit.
bool AwaitSettled(const ScriptRun& run, Clock::time_point since, std::chrono::milliseconds least,
                  Snapshot& seen) {
    auto limit = Clock::now() + SettleLimit;
    seen = Look(run.Session());
    auto changed = Clock::now();
    while (Clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
        Snapshot now = Look(run.Session());
        if (run.Unread() > 0 || !(now == seen)) {
            seen = now;
            changed = Clock::now();
        } else if (Clock::now() - changed >= Quiet && Clock::now() - since >= least) {
            return true;
        }
    }
    return false;
}

bool AwaitAllRead(const ScriptRun& run, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (run.Unread() > 0 && !run.Ended()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The keys in as few writes as an Esc allows: each Esc ends a write, and
// the next waits until the program has read it and silence has followed.
std::string SendAtOnce(const ScriptRun& run, const KeyScript& keys) {
    std::string piece;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        piece += keys[i];
        if (i + 1 < keys.size() && !IsEsc(keys[i])) {
            continue;
        }
        if (run.Ended()) {
            return "";
        }
        run.Session().SendBytes(piece);
        piece.clear();
        if (i + 1 < keys.size()) {
            if (run.How == Typing::BehindRelay) {
                std::this_thread::sleep_for(RelayDelay + 10ms);
            }
            if (!AwaitAllRead(run, 20s)) {
                return "the program did not read an Esc typed ahead";
            }
            std::this_thread::sleep_for(AfterEsc);
        }
    }
    return "";
}

KeyScript Slice(const KeyScript& keys, std::size_t from, std::size_t to) {
    return KeyScript(keys.begin() + long(from), keys.begin() + long(std::min(to, keys.size())));
}

// A signal is to cut the keys while the fields take them (a hangup where
// the screen is one a slow run settles at, not in a fade), and a window is
// made too small there too, so that the keys typed while it is are the
// form's last; the break key comes with the keys from the title on.
bool StartsInTheFirstField(const RunPlan& plan, Typing how) {
    return how != Typing::DuringFade && (plan.Way == WayOut::Sigterm ||
                                         plan.Way == WayOut::Sighup || plan.Way == WayOut::Resize);
}

bool ReachForm(const ScriptRun& run) {
    static const ScreenImage form = LoadProgramPicture("form.pic");
    return AwaitPicture(run.Session(), form).empty();
}

std::string StartFast(ScriptRun& run) {
    const RunPlan& plan = run.Plan;
    std::size_t first = 0;
    if (run.How == Typing::DuringFade) {
        if (!run.Pane->ReachFirstFade()) {
            return "the first fade not seen";
        }
    } else if (!run.Pane->ReachTitle()) {
        return "the title not seen";
    }
    run.OpenTerminals();
    if (StartsInTheFirstField(plan, run.How)) {
        run.Session().SendBytes(plan.Keys[0]);
        Snapshot ignored;
        if (!ReachForm(run) || !AwaitSettled(run, Clock::now(), 0ms, ignored)) {
            return "the form not seen";
        }
        first = 1;
    }
    KeyScript keys = Slice(plan.Keys, first, plan.Cut);
    switch (plan.Way) {
    case WayOut::BreakKey:
        keys.push_back(BreakKey);
        for (const std::string& key : Slice(plan.Keys, plan.Cut, plan.Keys.size())) {
            keys.push_back(key);
        }
        return SendAtOnce(run, keys);
    case WayOut::Sigterm:
    case WayOut::Sighup: {
        std::string failure = SendAtOnce(run, keys);
        if (run.How == Typing::BehindRelay) {
            std::this_thread::sleep_for(RelayDelay + 2ms);
        }
        run.Pane->Signal(plan.Way == WayOut::Sigterm ? SIGTERM : SIGHUP);
        return failure;
    }
    case WayOut::Resize: {
        std::string failure = SendAtOnce(run, keys);
        run.Session().Resize(SmallColumns, SmallRows);
        run.MadeSmall = Clock::now();
        if (failure.empty()) {
            failure = SendAtOnce(run, Slice(plan.Keys, plan.Cut, plan.Keys.size()));
        }
        return failure;
    }
    default:
        return SendAtOnce(run, Slice(plan.Keys, first, plan.Keys.size()));
    }
}

// Key by key, each screen settled and kept; the last key of the form is
// followed by the fades, not waited for.
std::string TypeSlowly(ScriptRun& run, std::size_t from, std::size_t to,
                       std::vector<Snapshot>& screens) {
    for (std::size_t i = from; i < to; ++i) {
        const std::string& key = run.Plan.Keys[i];
        auto sent = Clock::now();
        run.Session().SendBytes(key);
        if (i + 1 == run.Plan.Keys.size()) {
            return "";
        }
        if (i == 0 && !ReachForm(run)) {
            return "the form not seen after the title's key";
        }
        Snapshot seen;
        if (!AwaitSettled(run, sent, IsEsc(key) ? AfterEsc + Quiet : 0ms, seen)) {
            return "the screen did not settle after key " + std::to_string(i) + " (" +
                   DescribeKeys({key}) + ")";
        }
        screens.push_back(seen);
    }
    return "";
}

std::string RunSlow(ScriptRun& run, std::vector<Snapshot>& screens) {
    const RunPlan& plan = run.Plan;
    if (!run.Pane->ReachTitle()) {
        return "the title not seen";
    }
    run.OpenTerminals();
    Snapshot title;
    if (!AwaitSettled(run, Clock::now(), 0ms, title)) {
        return "the title did not settle";
    }
    screens.push_back(title);
    std::size_t stop = IsCut(plan.Way) || plan.Way == WayOut::Resize ? plan.Cut : plan.Keys.size();
    std::string failure = TypeSlowly(run, 0, stop, screens);
    if (!failure.empty()) {
        return failure;
    }
    switch (plan.Way) {
    case WayOut::BreakKey:
        run.Session().SendBytes(BreakKey);
        return "";
    case WayOut::Sigterm:
        run.Pane->Signal(SIGTERM);
        return "";
    case WayOut::Sighup:
        run.Pane->Signal(SIGHUP);
        return "";
    case WayOut::Resize: {
        run.Session().Resize(SmallColumns, SmallRows);
        if (!run.Session().WaitForText("Please make this window")) {
            return "no notice in the small window";
        }
        run.Session().Resize(ScreenColumns, ScreenRows);
        Snapshot seen;
        if (!AwaitSettled(run, Clock::now(), 0ms, seen)) {
            return "the screen did not settle after the window grew again";
        }
        return TypeSlowly(run, plan.Cut, plan.Keys.size(), screens);
    }
    default:
        return "";
    }
}

std::string AwaitEnd(const ScriptRun& run, EndState& end) {
    if (!run.Session().WaitForExit(30s)) {
        return "the program did not end";
    }
    end.Last = Look(run.Session());
    end.Status = run.Session().ExitStatus();
    std::string file = run.Pane->Dir.File("korvid.app");
    end.HasFile = std::filesystem::is_regular_file(file);
    end.File = end.HasFile ? run.Pane->Dir.Read("korvid.app") : "";
    std::string before = run.Pane->SettingsBefore();
    end.SettingsKept = !before.empty() && run.Pane->SettingsAfter() == before;
    return "";
}

// --- Comparing screens --------------------------------------------------------------

using Cell = std::pair<int, int>; // column, row

bool SameCell(const SeenCell& a, const SeenCell& b) {
    return a.Glyph == b.Glyph && a.Back == b.Back && (a.Glyph == " " || a.Fore == b.Fore);
}

std::string RowText(const SeenScreen& screen, int row) {
    std::string text;
    for (const SeenCell& cell : screen[std::size_t(row)]) {
        text += cell.Glyph;
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string DescribeCell(const SeenCell& cell) {
    return "\"" + cell.Glyph + "\" " + Describe(cell.Fore) + " on " + Describe(cell.Back);
}

// A screen to compare with, some cells of it for their glyphs alone.
struct Expected {
    SeenScreen Screen;
    int Column = -1; // -1: any cursor
    int Row = -1;
    std::vector<Cell> GlyphOnly;
    bool GlyphsOnly = false;
    std::string What;
};

bool GlyphOnlyAt(const Expected& want, int column, int row) {
    return want.GlyphsOnly || std::find(want.GlyphOnly.begin(), want.GlyphOnly.end(),
                                        Cell{column, row}) != want.GlyphOnly.end();
}

int CountDifferences(const Expected& want, const SeenScreen& got) {
    int count = 0;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const SeenCell& a = want.Screen[std::size_t(row)][std::size_t(column)];
            const SeenCell& b = got[std::size_t(row)][std::size_t(column)];
            bool same = GlyphOnlyAt(want, column, row) ? a.Glyph == b.Glyph : SameCell(a, b);
            count += same ? 0 : 1;
        }
    }
    return count;
}

// The rows that differ, a few of them: their text, or where only colours
// differ, the first such cell.
std::string DescribeScreenDifferences(const Expected& want, const SeenScreen& got,
                                      const char* wantName, const char* gotName) {
    std::string report;
    int rows = 0;
    for (int row = 0; row < ScreenRows; ++row) {
        int firstColumn = -1;
        int count = 0;
        for (int column = 0; column < ScreenColumns; ++column) {
            const SeenCell& a = want.Screen[std::size_t(row)][std::size_t(column)];
            const SeenCell& b = got[std::size_t(row)][std::size_t(column)];
            bool same = GlyphOnlyAt(want, column, row) ? a.Glyph == b.Glyph : SameCell(a, b);
            if (!same) {
                firstColumn = firstColumn < 0 ? column : firstColumn;
                ++count;
            }
        }
        if (count == 0 || ++rows > 8) {
            continue;
        }
        std::string wantText = RowText(want.Screen, row);
        std::string gotText = RowText(got, row);
        report += "  row " + std::to_string(row + 1) + ", " + std::to_string(count) +
                  " cells from column " + std::to_string(firstColumn + 1) + ":\n";
        if (wantText != gotText) {
            report += "    " + std::string(wantName) + " |" + wantText + "|\n    " + gotName +
                      " |" + gotText + "|\n";
        } else {
            report += "    " + std::string(wantName) + " " +
                      DescribeCell(want.Screen[std::size_t(row)][std::size_t(firstColumn)]) + ", " +
                      gotName + " " +
                      DescribeCell(got[std::size_t(row)][std::size_t(firstColumn)]) + "\n";
        }
    }
    if (rows > 8) {
        report += "  and " + std::to_string(rows - 8) + " more rows\n";
    }
    return report;
}

std::string Position(int column, int row) {
    return "column " + std::to_string(column + 1) + ", row " + std::to_string(row + 1);
}

// The screen one row up, a blank row at the bottom.
void ScrollUp(Expected& want) {
    want.Screen.erase(want.Screen.begin());
    want.Screen.push_back(std::vector<SeenCell>(ScreenColumns));
    for (Cell& cell : want.GlyphOnly) {
        --cell.second;
    }
    --want.Row;
}

// "^C" where the break's echo puts it, then CR LF, as the console writes
// them: on to the next row after the last column, scrolling after the last
// row.
Expected WithBreakEcho(const Snapshot& seen, Cell at, const std::string& what) {
    Expected want{ParseCapture(seen.Capture), at.first, at.second, {}, false, what};
    for (const char* glyph : {"^", "C"}) {
        if (want.Column == ScreenColumns) {
            want.Column = 0;
            if (++want.Row == ScreenRows) {
                ScrollUp(want);
            }
        }
        want.Screen[std::size_t(want.Row)][std::size_t(want.Column)].Glyph = glyph;
        want.GlyphOnly.push_back({want.Column++, want.Row});
    }
    want.Column = 0;
    if (++want.Row == ScreenRows) {
        ScrollUp(want);
    }
    return want;
}

// The field the cursor of a screen on the form stands in.
const FormPlace* FieldAt(const Snapshot& seen) {
    const FormPlace* found = nullptr;
    for (const FormPlace& place : FormPlaces) {
        if (place.Row - 1 == seen.Row && place.Column - 1 <= seen.Column &&
            (found == nullptr || place.Column > found->Column)) {
            found = &place;
        }
    }
    return found;
}

std::vector<Expected> CutEnds(const std::vector<Snapshot>& screens, std::size_t from,
                              bool showsBreak, bool blankAllowed) {
    std::vector<Expected> ends;
    for (std::size_t j = from; j < screens.size(); ++j) {
        const Snapshot& seen = screens[j];
        std::string after = "the slow run's screen after " + std::to_string(j) + " keys";
        if (!showsBreak) {
            ends.push_back({ParseCapture(seen.Capture), seen.Column, seen.Row, {}, false, after});
            continue;
        }
        if (j == 0) {
            // The title hides the cursor: the console's stands where the
            // start left it, at the top left.
            ends.push_back(WithBreakEcho(seen, {0, 0}, after + ", ^C at the top left"));
            continue;
        }
        ends.push_back(WithBreakEcho(seen, {seen.Column, seen.Row}, after + ", ^C at its cursor"));
        const FormPlace* field = FieldAt(seen);
        if (field != nullptr) {
            ends.push_back(WithBreakEcho(seen, {field->Column, field->Row - 1},
                                         after + ", ^C at the field's second cell"));
        }
    }
    if (blankAllowed) {
        ends.push_back({SeenScreen(ScreenRows, std::vector<SeenCell>(ScreenColumns)),
                        -1,
                        -1,
                        {},
                        true,
                        "a blank screen"});
    }
    return ends;
}

} // namespace

const char* NameOf(Typing typing) {
    switch (typing) {
    case Typing::Slowly:
        return "Slowly";
    case Typing::AtOnce:
        return "AtOnce";
    case Typing::DuringFade:
        return "DuringFade";
    case Typing::BehindRelay:
        return "BehindRelay";
    }
    return "";
}

const char* NameOf(WayOut way) {
    switch (way) {
    case WayOut::Finished:
        return "Finished";
    case WayOut::FileIsADirectory:
        return "FileIsADirectory";
    case WayOut::FileImmutable:
        return "FileImmutable";
    case WayOut::ReadOnlyDirectory:
        return "ReadOnlyDirectory";
    case WayOut::BreakKey:
        return "BreakKey";
    case WayOut::Sigterm:
        return "Sigterm";
    case WayOut::Sighup:
        return "Sighup";
    case WayOut::Resize:
        return "Resize";
    }
    return "";
}

bool IsCut(WayOut way) {
    return way == WayOut::BreakKey || way == WayOut::Sigterm || way == WayOut::Sighup;
}

bool ImmutableFilesWork() {
    TestDirectory dir;
    std::string file = dir.File("probe");
    std::ofstream(file) << "probe";
    return SetImmutable(file, true) && SetImmutable(file, false);
}

PairResult RunSlowAndFast(const RunPlan& plan, Typing fastTyping) {
    PairResult result;
    ScriptRun fast(plan, fastTyping);
    ScriptRun slow(plan, Typing::Slowly);
    std::string failure = StartFast(fast);
    if (failure.empty()) {
        failure = RunSlow(slow, result.SlowScreens);
        if (!failure.empty()) {
            failure = "slow: " + failure;
        }
    } else {
        failure = "at once: " + failure;
    }
    if (plan.Way == WayOut::Resize) {
        while (Clock::now() - fast.MadeSmall < SmallAtMost && fast.Session().ExitStatus() < 0) {
            std::this_thread::sleep_for(20ms);
        }
        fast.Session().Resize(ScreenColumns, ScreenRows);
    }
    for (auto [run, end, name] : {std::tuple{&slow, &result.Slow, "slow: "},
                                  std::tuple{&fast, &result.Fast, "at once: "}}) {
        std::string ended = AwaitEnd(*run, *end);
        if (failure.empty() && !ended.empty()) {
            failure = name + ended;
        }
    }
    result.Failure = failure;
    return result;
}

std::string EndDifferences(const EndState& slow, const EndState& fast) {
    std::string report;
    if (slow.Status != fast.Status) {
        report += "status: slow " + std::to_string(slow.Status) + ", at once " +
                  std::to_string(fast.Status) + "\n";
    }
    const Snapshot& a = slow.Last;
    const Snapshot& b = fast.Last;
    if (a.Column != b.Column || a.Row != b.Row || a.CursorShown != b.CursorShown) {
        report += "cursor: slow at " + Position(a.Column, a.Row) +
                  (a.CursorShown ? "" : " hidden") + ", at once at " + Position(b.Column, b.Row) +
                  (b.CursorShown ? "" : " hidden") + "\n";
    }
    if (slow.HasFile != fast.HasFile || slow.File != fast.File) {
        report += "korvid.app: slow " +
                  (slow.HasFile ? std::to_string(slow.File.size()) + " bytes" : "none") +
                  ", at once " +
                  (fast.HasFile ? std::to_string(fast.File.size()) + " bytes" : "none") + "\n";
    }
    for (auto [end, name] : {std::pair{&slow, "slow"}, std::pair{&fast, "at once"}}) {
        if (!end->SettingsKept) {
            report += std::string("the terminal's settings not given back (") + name + ")\n";
        }
    }
    Expected want{ParseCapture(a.Capture), a.Column, a.Row, {}, false, "slow"};
    SeenScreen got = ParseCapture(b.Capture);
    int cells = CountDifferences(want, got);
    if (cells > 0) {
        report += "screen: " + std::to_string(cells) + " cells differ\n" +
                  DescribeScreenDifferences(want, got, "slow   ", "at once");
    }
    return report;
}

std::string CutDifferences(const std::vector<Snapshot>& screens, std::size_t from,
                           const EndState& end, bool showsBreak, bool blankAllowed) {
    std::string report;
    if (end.Status != 255) {
        report += "status " + std::to_string(end.Status) + ", not 255\n";
    }
    if (!end.SettingsKept) {
        report += "the terminal's settings not given back\n";
    }
    if (!end.Last.CursorShown) {
        report += "the cursor left hidden\n";
    }
    if (end.HasFile) {
        report += "korvid.app written\n";
    }
    SeenScreen got = ParseCapture(end.Last.Capture);
    const Expected* nearest = nullptr;
    int nearestCount = 0;
    std::vector<Expected> ends = CutEnds(screens, from, showsBreak, blankAllowed);
    for (const Expected& want : ends) {
        int count = CountDifferences(want, got);
        bool cursorSame =
            want.Column < 0 || (want.Column == end.Last.Column && want.Row == end.Last.Row);
        if (count == 0 && cursorSame) {
            return report;
        }
        count += cursorSame ? 0 : 1;
        if (nearest == nullptr || count < nearestCount) {
            nearest = &want;
            nearestCount = count;
        }
    }
    if (nearest == nullptr) {
        return report + "no slow screens\n";
    }
    report += "the screen is none a slow run cut short ends with; the nearest, " + nearest->What +
              ", differs:\n";
    if (nearest->Column >= 0 &&
        (nearest->Column != end.Last.Column || nearest->Row != end.Last.Row)) {
        report += "  cursor at " + Position(end.Last.Column, end.Last.Row) + ", not " +
                  Position(nearest->Column, nearest->Row) + "\n";
    }
    return report + DescribeScreenDifferences(*nearest, got, "slow   ", "at once");
}
