#include "PaletteTrace.h"

#include "XtermPalette.h"

#include <algorithm>

namespace {

constexpr std::string_view FrameStart = "\x1b[?2026h";
constexpr std::string_view FrameEnd = "\x1b[?2026l";
constexpr std::string_view EntryStart = "\x1b]4;";

struct FrameLook {
    bool Sets = false;
    bool Draws = false; // anything beside OSC 4
    int Direction = 0;  // 1: the entries set got brighter, -1 darker, 0 neither or both
};

// The entry an OSC 4 set that the model took in is for: below 16.
int EntryIndex(std::string_view number) {
    int index = 0;
    for (std::size_t i = 0; i < number.size() && number[i] != ';'; ++i) {
        index = index * 10 + (number[i] - '0');
    }
    return index;
}

int Brightness(const PaletteEntry& entry) {
    return entry.Red + entry.Green + entry.Blue;
}

// The entries' colours as the frames have set them, and which have been
// set (only those tell whether a set brightens).
struct EntriesSet {
    XtermPalette Model = StartXtermPalette();
    unsigned Known = 0;
};

FrameLook LookAt(EntriesSet& entries, std::string_view body) {
    FrameLook look;
    XtermPalette before = entries.Model;
    unsigned set = 0;
    std::size_t i = 0;
    while (i < body.size()) {
        bool entry = body.substr(i, EntryStart.size()) == EntryStart;
        std::size_t end = entry ? body.find('\a', i) : std::string_view::npos;
        if (end == std::string_view::npos) {
            look.Draws = true;
            ++i;
            continue;
        }
        int setsBefore = entries.Model.Sets;
        TakeInPalette(entries.Model, body.substr(i, end + 1 - i));
        if (entries.Model.Sets > setsBefore) {
            set |= 1u << EntryIndex(body.substr(i + EntryStart.size()));
            look.Sets = true;
        } else {
            look.Draws = true;
        }
        i = end + 1;
    }
    bool brighter = false;
    bool darker = false;
    for (int entry = 0; entry < 16; ++entry) {
        if (((set & entries.Known) >> entry) & 1) {
            int change =
                Brightness(entries.Model.Entries[entry]) - Brightness(before.Entries[entry]);
            brighter = brighter || change > 0;
            darker = darker || change < 0;
        }
    }
    look.Direction = brighter == darker ? 0 : brighter ? 1 : -1;
    entries.Known |= set;
    return look;
}

// A fade under way, and which way it goes (0: not yet known).
struct FadeUnderWay {
    PaletteFade Fade;
    int Direction = 0;
    bool Open = false;
};

void EndFade(FadeUnderWay& current, PaletteTrace& trace) {
    if (!current.Open) {
        return;
    }
    current.Fade.Brightens = current.Direction > 0;
    if (current.Fade.Brightens || !trace.Fades.empty()) {
        trace.Fades.push_back(current.Fade);
        trace.StepBytes += current.Fade.StepBytes;
    }
    current = {};
}

void TakeFrame(FadeUnderWay& current, PaletteTrace& trace, const FrameLook& look, int bytes) {
    bool turns =
        current.Direction != 0 && look.Direction != 0 && look.Direction != current.Direction;
    if (!look.Sets || look.Draws || turns) {
        EndFade(current, trace);
    }
    if (!look.Sets) {
        return;
    }
    if (!current.Open) {
        current.Open = true;
        current.Fade.FirstBytes = bytes;
    } else if (look.Draws) {
        ++current.Fade.DrawingFrames;
    }
    if (current.Direction == 0) {
        current.Direction = look.Direction;
    }
    if (!look.Draws) {
        ++current.Fade.Steps;
        current.Fade.StepBytes += bytes;
        current.Fade.LargestStep = std::max(current.Fade.LargestStep, bytes);
    }
}

} // namespace

// Where the palette sets that begin at `at` end (each ESC ] 4 ... BEL).
std::size_t EndOfSets(std::string_view output, std::size_t at) {
    while (output.substr(at, EntryStart.size()) == EntryStart) {
        std::size_t bell = output.find('\a', at);
        if (bell == std::string_view::npos) {
            return output.size();
        }
        at = bell + 1;
    }
    return at;
}

// The frames are those framed for synchronised output, and the short ones
// that go without: palette sets ended by a NUL, on which xterm repaints.
PaletteTrace TracePaletteFades(std::string_view output) {
    PaletteTrace trace;
    trace.Bytes = long(output.size());
    EntriesSet entries;
    FadeUnderWay current;
    std::size_t from = 0;
    for (;;) {
        std::size_t start = output.find(FrameStart, from);
        std::size_t sets = output.find(EntryStart, from);
        if (sets < start) {
            std::size_t end = EndOfSets(output, sets);
            from = end;
            if (end < output.size() && output[end] == '\0') {
                from = end + 1;
                TakeFrame(current, trace, LookAt(entries, output.substr(sets, end - sets)),
                          int(from - sets));
            }
            continue;
        }
        std::size_t end = start == std::string_view::npos ? start : output.find(FrameEnd, start);
        if (end == std::string_view::npos) {
            break;
        }
        std::size_t bodyStart = start + FrameStart.size();
        from = end + FrameEnd.size();
        FrameLook look = LookAt(entries, output.substr(bodyStart, end - bodyStart));
        TakeFrame(current, trace, look, int(from - start));
    }
    EndFade(current, trace);
    return trace;
}

bool WentByPalette(const PaletteTrace& trace, int leastSteps) {
    if (int(trace.Fades.size()) != RunFades) {
        return false;
    }
    for (int i = 0; i < RunFades; ++i) {
        const PaletteFade& fade = trace.Fades[std::size_t(i)];
        if (fade.Brightens != (i % 2 == 0) || fade.Steps < leastSteps || fade.DrawingFrames > 0) {
            return false;
        }
    }
    return true;
}
