/*
 * Plays one user's session through a relay and turns its record into figures. RunWaitingUser types
 * a fixed series of keys, waiting for the screen between them, and keeps the relay's record with
 * the times at which the title key and the first form key arrived. Those two times cut the record
 * into the title's part and the fades' part. ReferenceOf takes from a local run when each part's
 * screen changes, and FiguresOf measures another run against that, so both must cut and count time
 * alike.
 */
#include "UserSession.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

namespace {

// Times are in nanoseconds throughout; multiplying by this makes them from milliseconds, and
// dividing a double by it gives milliseconds.
constexpr std::int64_t Ms = 1'000'000;
constexpr std::int64_t PhaseLimitNs = 240'000 * Ms;
constexpr std::int64_t EchoLimitNs = 30'000 * Ms;
constexpr std::int64_t BurstGapNs = 50 * Ms;

// All differ, so that each echo is told apart; none ends a control
// sequence the program sends.
const std::string SingleKeys = "abe";
const std::string BurstKeys = "fgijk";

// A directory that lives as long as one run. Copying is ruled out because the first copy to go
// would remove the directory under the other.
struct RunDirectory {
    std::filesystem::path Path;
    RunDirectory() {
        // An array rather than a pointer to a literal, since mkdtemp writes the name it chose over
        // the X's.
        char name[] = "/tmp/korvid-linksim-XXXXXX";
        Path = mkdtemp(name);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;
    ~RunDirectory() {
        std::error_code ignored;
        // The overload with an error code does not throw when something cannot be removed, which
        // in a destructor would end the program.
        std::filesystem::remove_all(Path, ignored);
    }
};

// Waits by pumping the relay rather than by sleeping, so that bytes go on moving meanwhile. It
// ends early if PumpRelay returns false.
void PumpFor(Relay& relay, std::int64_t ns) {
    std::int64_t until = RelayNow() + ns;
    while (RelayNow() < until && PumpRelay(relay, until)) {
    }
}

// The time from typing `letter` to seeing it, or -1.
std::int64_t TypeAndAwaitEcho(Relay& relay, char letter) {
    // Taken before the key is typed, so that the same letter in earlier output is not mistaken for
    // the echo.
    std::size_t from = relay.Record.Output.size();
    TypeAtFarEnd(relay, std::string_view(&letter, 1));
    std::int64_t sent = relay.Record.Keys.back().Sent;
    std::int64_t shown = WaitForLetter(relay, from, letter, EchoLimitNs);
    return shown < 0 ? -1 : shown - sent;
}

// Types the single keys, each after the last one's echo and a 200 ms pause, then the burst, which
// waits for no echo until its last letter. Returns whether all the awaited echoes came.
bool TypeOnTheForm(Relay& relay, SessionRun& run) {
    bool echoed = true;
    for (char letter : SingleKeys) {
        std::int64_t echo = TypeAndAwaitEcho(relay, letter);
        // A missing echo does not stop the typing, so EchoMs gets an entry for each single key and
        // the later keys keep their places in the record.
        echoed = echoed && echo >= 0;
        run.EchoMs.push_back(double(echo) / Ms);
        PumpFor(relay, 200 * Ms);
    }
    std::size_t from = relay.Record.Output.size();
    for (std::size_t i = 0; i < BurstKeys.size(); ++i) {
        if (i > 0) {
            PumpFor(relay, BurstGapNs);
        }
        // Moved on before each letter, so after the loop it marks the output just before the
        // burst's last letter, where the search for that echo begins.
        from = relay.Record.Output.size();
        TypeAtFarEnd(relay, BurstKeys.substr(i, 1));
    }
    std::int64_t lastSent = relay.Record.Keys.back().Sent;
    std::int64_t lastShown = WaitForLetter(relay, from, BurstKeys.back(), EchoLimitNs);
    run.BurstLastEchoMs = double(lastShown - lastSent) / Ms;
    return echoed && lastShown >= 0;
}

// A command set in the setup replaces the program's own; it is then up to that command to run
// linksim-after with the report and the listening time.
std::vector<std::string> CommandOf(const SessionSetup& setup, const std::string& directory,
                                   const std::string& report, int listenMs) {
    if (setup.Command) {
        return setup.Command(directory, report, listenMs);
    }
    return AfterExitCommand(report, listenMs, {setup.Program});
}

} // namespace

// Keys are found again by their place in the record: the space that leaves the title is Keys[0],
// the first letter on the form Keys[1]. A key typed before or between them would shift both and so
// move the borders of all the figures.
SessionRun RunWaitingUser(const SessionSetup& setup) {
    SessionRun run;
    // Declared before the relay, so it is destroyed after it and the relay's directory outlasts
    // the relay.
    RunDirectory directory;
    std::string report = (directory.Path / "report").string();
    RelayOptions options;
    options.Link = setup.Link;
    options.DrainAtOnce = setup.DrainAtOnce;
    options.TerminalAnswers = setup.TerminalAnswers;
    // HOME is the run's directory, so what the program keeps there starts out empty and goes with
    // the run.
    options.Environment = {"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                           "HOME=" + directory.Path.string()};
    if (setup.TrueColour) {
        options.Environment.push_back("COLORTERM=truecolor");
    }
    options.Environment.insert(options.Environment.end(), setup.Environment.begin(),
                               setup.Environment.end());
    options.TerminalAnswersModes = setup.TerminalAnswersModes;
    options.TerminalKeepsPalette = setup.TerminalKeepsPalette;
    options.Directory = directory.Path.string();
    // As long as a shell would take to show its prompt and some.
    int listenMs = setup.ListenMs > 0 ? setup.ListenMs : int(2 * setup.Link.DelayNs / Ms) + 500;
    Relay relay;
    if (!StartRelay(relay, options, CommandOf(setup, options.Directory, report, listenMs),
                    report)) {
        run.Failure = "the relay did not start";
        return run;
    }
    std::int64_t start = relay.Record.Start;
    // A login first (ssh) may take longer than the screen takes to settle.
    WaitForFirstVisible(relay, PhaseLimitNs);
    run.TitleSettledNs = WaitForSettled(relay, setup.SettledNs, PhaseLimitNs) - start;
    TypeAtFarEnd(relay, " ");
    std::int64_t titleKey = relay.Record.Keys.back().Sent;
    run.FormSettledNs = WaitForSettled(relay, setup.SettledNs, PhaseLimitNs) - titleKey;
    bool echoed = TypeOnTheForm(relay, run);
    // Lets the drawing after the burst come to rest, so that the break key does not cut into it.
    WaitForSettled(relay, 500 * Ms, EchoLimitNs);
    TypeAtFarEnd(relay, "\x1c"); // Ctrl+\, the break key
    run.BreakSent = relay.Record.Keys.back().Sent;
    bool finished = FinishRelay(relay, 120'000 * Ms);
    // Copied only once the relay has finished, so that the report and the last output are in it.
    run.Record = relay.Record;
    run.PaletteAsFound = relay.Far.Palette == DefaultFarPalette();
    run.TitleKeyArrived = run.Record.Keys[0].Arrived;
    if (!run.Record.Arrived.empty()) {
        run.FirstOutputNs = run.Record.Arrived.front().Time - start;
    }
    run.FirstFormKeyArrived = run.Record.Keys[1].Arrived;
    // The settling times are not part of this: a run counts as good by its end, its echoes and its
    // exit status.
    run.Ok = finished && echoed && run.Record.Ended && run.Record.Status == 255;
    if (!run.Ok) {
        run.Failure = "finished " + std::to_string(finished) + ", echoed " +
                      std::to_string(echoed) + ", reported " + std::to_string(run.Record.Ended) +
                      ", status " + std::to_string(run.Record.Status);
    }
    // Called for failed runs too, once Failure is set, though not where the relay did not start.
    // It gets the run itself and may add to it before it is returned.
    if (setup.AfterRun) {
        setup.AfterRun(run, options.Directory);
    }
    return run;
}

namespace {

// The title's changes are counted from the program's first bytes, not from
// its start: how long it takes to start differs from run to run.
std::int64_t FirstWritten(const RelayRecord& record) {
    return record.Written.empty() ? record.Start : record.Written.front().Time;
}

// Nothing in the frame's bytes but palette sets, status questions, the
// brackets of synchronised output and NULs, and a set among them.
bool IsPaletteStep(const RelayRecord& record, const ShownFrame& frame) {
    // A view into the record's output, not a copy, from which the loop below strips one recognised
    // piece after another. Any other byte, such as a drawn character, ends it with false.
    std::string_view bytes =
        std::string_view(record.Output).substr(frame.Begin, frame.End - frame.Begin);
    bool set = false;
    while (!bytes.empty()) {
        if (bytes.substr(0, 4) == "\x1b]4;") {
            std::size_t end = bytes.find('\a');
            // The set is not closed within this frame, so the frame is not made of whole sets.
            if (end == std::string_view::npos) {
                return false;
            }
            set = true;
            bytes.remove_prefix(end + 1);
        } else if (bytes.front() == '\0') { // a repaint's cue, as xterm wants one
            bytes.remove_prefix(1);
        } else if (bytes.substr(0, 4) == "\x1b[5n") {
            bytes.remove_prefix(4);
        } else if (bytes.substr(0, 8) == "\x1b[?2026h" || bytes.substr(0, 8) == "\x1b[?2026l") {
            bytes.remove_prefix(8);
        } else {
            return false;
        }
    }
    return set;
}

// Steps arriving at 100, 140 and 200 ms, another frame at 230 and a step at 300 give 4 steps but
// only 2 gaps, 40 and 60 ms. That is 2 gaps in 100 ms, so 20 steps a second, with 60 ms as the
// longest gap.
void NotePaletteSteps(const RelayRecord& record, const std::vector<ShownFrame>& frames,
                      ScreenFigures& figures) {
    std::vector<std::pair<std::int64_t, bool>> arrivals; // and whether a step
    for (const ShownFrame& frame : frames) {
        // Frames without an arrival time are left out; as zeros they would sort to the front and
        // be taken for the earliest.
        if (frame.Arrived > 0) {
            arrivals.push_back({frame.Arrived, IsPaletteStep(record, frame)});
        }
    }
    // The gaps are taken between neighbours in time, so the order must be that of arrival,
    // whatever order the frames were listed in.
    std::sort(arrivals.begin(), arrivals.end());
    std::int64_t spanNs = 0;
    int gaps = 0;
    std::int64_t lastStep = 0;
    for (const auto& [arrived, step] : arrivals) {
        figures.PaletteSteps += step ? 1 : 0;
        if (!step) {
            lastStep = 0; // the gap across another frame does not count
            continue;
        }
        if (lastStep > 0) {
            spanNs += arrived - lastStep;
            ++gaps;
            figures.LongestStepGapMs =
                std::max(figures.LongestStepGapMs, double(arrived - lastStep) / Ms);
        }
        lastStep = arrived;
    }
    // With fewer than two steps in a row there is no span to divide by, and the rate stays 0.
    if (spanNs > 0) {
        figures.PaletteStepsPerSecond = double(gaps) * 1e9 / double(spanNs);
    }
}

} // namespace

// The title's times count from the first bytes written, the form's from the title key's arrival at
// the program. FiguresOf must pass the same two origins, or its screens would be held against the
// wrong moments.
LocalReference ReferenceOf(const SessionRun& local) {
    LocalReference reference;
    const RelayRecord& record = local.Record;
    reference.Title = ScheduleOf(VisibleFrames(record, record.Start, local.TitleKeyArrived),
                                 FirstWritten(record));
    std::vector<ShownFrame> fades =
        VisibleFrames(record, local.TitleKeyArrived, local.FirstFormKeyArrived);
    reference.Form = ScheduleOf(fades, local.TitleKeyArrived);
    if (!fades.empty()) {
        // Taken from when the program wrote the frames, not from their arrival, so this is the
        // pace of the program itself.
        reference.FadesMs = double(fades.back().Written - fades.front().Written) / Ms;
        double bytes = 0;
        for (const ShownFrame& frame : fades) {
            bytes += double(frame.End - frame.Begin);
        }
        reference.FrameBytes = bytes / double(fades.size());
        reference.Frames = double(fades.size());
    }
    return reference;
}

ScreenFigures FiguresOf(const SessionRun& run, const LocalReference& reference,
                        const LinkShape& link) {
    ScreenFigures figures;
    const RelayRecord& record = run.Record;
    std::vector<ShownFrame> title = VisibleFrames(record, record.Start, run.TitleKeyArrived);
    std::vector<ShownFrame> fades =
        VisibleFrames(record, run.TitleKeyArrived, run.FirstFormKeyArrived);
    // Each part is measured against its own schedule and origin, and the worse of the two counts.
    std::int64_t oldest = std::max(OldestScreenNs(title, FirstWritten(record), reference.Title),
                                   OldestScreenNs(fades, run.TitleKeyArrived, reference.Form));
    figures.OldestScreenMs = double(oldest) / Ms;
    // The same measure, given the rate as well so that a frame's own time on the link can be taken
    // off.
    std::int64_t beyond =
        std::max(OldestScreenNs(title, FirstWritten(record), reference.Title, link.BitsPerSecond),
                 OldestScreenNs(fades, run.TitleKeyArrived, reference.Form, link.BitsPerSecond));
    figures.OldestBeyondFrameMs = double(beyond) / Ms;
    if (!title.empty()) {
        figures.TitleLastFrameBytes = double(title.back().End - title.back().Begin);
    }
    if (!fades.empty()) {
        figures.FormLastFrameBytes = double(fades.back().End - fades.back().Begin);
    }
    figures.FadeFrames = double(fades.size());
    NotePaletteSteps(record, fades, figures);
    // Without a rate, or without fades in the reference, no limit can be worked out and the local
    // run's count stands.
    figures.CarriableFrames = reference.Frames;
    if (link.BitsPerSecond > 0 && reference.FrameBytes > 0) {
        double perFrameMs = SerialisationMs(link, reference.FrameBytes);
        // One more than the intervals that fit, as a frame stands at both ends of the span: fades
        // of 1000 ms with frames of 50 ms each give 1000 / 50 + 1 = 21. The link is never credited
        // with more frames than the local run showed.
        figures.CarriableFrames = std::min(reference.Frames, reference.FadesMs / perFrameMs + 1);
    }
    // The title's frames count here as well, unlike in FadeFrames and the palette figures.
    for (const std::vector<ShownFrame>* frames : {&title, &fades}) {
        for (const ShownFrame& frame : *frames) {
            figures.LargestFrameBytes =
                std::max(figures.LargestFrameBytes, double(frame.End - frame.Begin));
        }
    }
    return figures;
}

double OldestScreenBoundMs(const LinkShape& link, double largestFrameBytes) {
    double delayMs = double(link.DelayNs) / Ms;
    // Where the largest frame takes 400 ms on the link and the delay is 100 ms, this is 900 and
    // the bound at least 1000 ms. On a fast link the frame's time shrinks towards nothing and the
    // round trip with its 300 ms decides.
    double floor = 2 * SerialisationMs(link, largestFrameBytes) + delayMs;
    return std::max(RoundTripMs(link) + 300, floor + 100);
}
