#include "Analysis.h"

#include "FarTerminal.h"
#include "console/terminal/DirectColourQuestion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t SameFrameNs = 1'000'000;

// A change of the program's screen within half a retrace of a write is the
// one that write showed.
constexpr std::int64_t HalfFrameNs = 7'134'000;

std::int64_t ArrivalOf(const RelayRecord& record, std::size_t end) {
    auto arrived = std::lower_bound(
        record.Arrived.begin(), record.Arrived.end(), end,
        [](const ArrivedChunk& chunk, std::size_t offset) { return chunk.End < offset; });
    return arrived == record.Arrived.end() ? 0 : arrived->Time;
}

constexpr std::string_view FrameOpens = "\x1b[?2026h";
constexpr std::string_view FrameCloses = "\x1b[?2026l";

// A frame opened for synchronised output and not yet closed goes on in the
// next chunk, however late that was read: a terminal that takes a large
// frame slowly gets it in pieces.
bool LeftOpen(const RelayRecord& record, std::size_t begin, std::size_t end) {
    std::string_view bytes = std::string_view(record.Output).substr(begin, end - begin);
    std::size_t opened = bytes.rfind(FrameOpens);
    return opened != std::string_view::npos && bytes.find(FrameCloses, opened) == bytes.npos;
}

bool HoldsVisible(const RelayRecord& record, std::size_t begin, std::size_t end) {
    // A palette set shows: the program sends one only where the terminal
    // has kept its sets.
    FarTerminal scanner;
    scanner.KeepsPalette = true;
    return TakeIn(scanner, std::string_view(record.Output).substr(begin, end - begin)).Visible;
}

} // namespace

std::vector<ShownFrame> VisibleFrames(const RelayRecord& record, std::int64_t from,
                                      std::int64_t to) {
    std::vector<ShownFrame> frames;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < record.Written.size(); ++i) {
        const WrittenChunk& chunk = record.Written[i];
        bool continues = !frames.empty() && frames.back().End == begin &&
                         (chunk.Time - record.Written[i - 1].Time < SameFrameNs ||
                          LeftOpen(record, frames.back().Begin, begin));
        if (chunk.Time >= from && chunk.Time < to) {
            if (continues) {
                frames.back().End = chunk.End;
                frames.back().LastWritten = chunk.Time;
            } else {
                frames.push_back({chunk.Time, chunk.Time, 0, begin, chunk.End});
            }
        }
        begin = chunk.End;
    }
    std::vector<ShownFrame> visible;
    for (ShownFrame& frame : frames) {
        if (HoldsVisible(record, frame.Begin, frame.End)) {
            frame.Arrived = ArrivalOf(record, frame.End);
            visible.push_back(frame);
        }
    }
    return visible;
}

ChangeSchedule ScheduleOf(const std::vector<ShownFrame>& localFrames, std::int64_t stretchStart) {
    ChangeSchedule schedule;
    for (const ShownFrame& frame : localFrames) {
        schedule.Offsets.push_back(frame.Written - stretchStart);
    }
    return schedule;
}

std::int64_t OldestScreenNs(const std::vector<ShownFrame>& frames, std::int64_t stretchStart,
                            const ChangeSchedule& schedule, std::int64_t bitsPerSecond) {
    std::int64_t oldest = 0;
    for (std::size_t j = 0; j + 1 < frames.size(); ++j) {
        // What it shows may have been written up to its last bytes: two
        // writes read together are one frame, and show the later screen.
        std::int64_t shownAt = frames[j].LastWritten - stretchStart;
        auto next = std::lower_bound(schedule.Offsets.begin(), schedule.Offsets.end(),
                                     shownAt + HalfFrameNs);
        std::int64_t stale = frames[j + 1].Written;
        if (next != schedule.Offsets.end()) {
            stale = std::min(stale, stretchStart + *next);
        }
        if (frames[j + 1].Arrived > 0) {
            std::int64_t own = bitsPerSecond > 0
                                   ? std::int64_t(frames[j + 1].End - frames[j + 1].Begin) *
                                         8'000'000'000 / bitsPerSecond
                                   : 0;
            oldest = std::max(oldest, frames[j + 1].Arrived - stale - own);
            if (std::getenv("LINKSIM_TRACE") != nullptr) {
                std::fprintf(stderr, "frame %zu written %.3f bytes %zu arrived %.3f age %.3f\n",
                             j + 1, double(frames[j + 1].Written - stretchStart) / 1e9,
                             frames[j + 1].End - frames[j + 1].Begin,
                             double(frames[j + 1].Arrived - stretchStart) / 1e9,
                             double(frames[j + 1].Arrived - stale) / 1e9);
            }
        }
    }
    return oldest;
}

std::int64_t LastVisibleArrival(const RelayRecord& record, std::int64_t before) {
    std::vector<ShownFrame> frames = VisibleFrames(record, 0, before);
    return frames.empty() ? 0 : frames.back().Arrived;
}

bool DrawsInDirectColour(const std::string& output) {
    const std::string_view question = DirectColourQuestionBytes;
    for (std::size_t at = output.find("38;2;"); at != std::string::npos;
         at = output.find("38;2;", at + 1)) {
        // The question's colour follows its "ESC [ 0 ;".
        std::size_t start = at >= 4 ? at - 4 : 0;
        if (output.compare(start, question.size(), question) != 0) {
            return true;
        }
    }
    return false;
}
