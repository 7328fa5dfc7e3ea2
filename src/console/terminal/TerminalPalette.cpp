#include "console/terminal/TerminalPalette.h"

#include "console/terminal/Cp437.h"

#include <cstdlib>

namespace {

constexpr unsigned AllEntries = 0xFFFF;

void AppendHexDigits(OutputBuffer& out, unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        AppendByte(out, Byte("0123456789abcdef"[(value >> shift) & 15]));
    }
}

bool SaysItInEightBits(std::uint16_t value) {
    return (value >> 8) == (value & 0xFF);
}

bool SaysItInEightBits(ReportedColour colour) {
    return SaysItInEightBits(colour.Red) && SaysItInEightBits(colour.Green) &&
           SaysItInEightBits(colour.Blue);
}

// #rrggbb where it is wanted and says it all; else rgb: with two digits a
// component where they say it all (cdcd is cd), else the four reported.
void AppendColour(OutputBuffer& out, ReportedColour colour, bool shortForm) {
    bool eightBits = SaysItInEightBits(colour);
    int digits = eightBits ? 2 : 4;
    int shift = eightBits ? 8 : 0;
    bool hash = shortForm && eightBits;
    AppendBytes(out, hash ? "#" : "rgb:");
    AppendHexDigits(out, unsigned(colour.Red) >> shift, digits);
    if (!hash) {
        AppendByte(out, '/');
    }
    AppendHexDigits(out, unsigned(colour.Green) >> shift, digits);
    if (!hash) {
        AppendByte(out, '/');
    }
    AppendHexDigits(out, unsigned(colour.Blue) >> shift, digits);
}

// How entries are set: the colour's form, and how many entries one OSC 4
// carries.
struct SetForm {
    bool Short = false;
    int PerSet = 1;
};

constexpr SetForm LongForm = {false, 1};

// OSC 4 ; n ; colour [; m ; colour ...] BEL for each of `entries` (bit n).
void AppendSets(OutputBuffer& out, const ReportedColour (&colours)[16], unsigned entries,
                SetForm form) {
    int inSet = 0;
    for (int entry = 0; entry < 16; ++entry) {
        if (!((entries >> entry) & 1)) {
            continue;
        }
        if (inSet == form.PerSet) {
            AppendByte(out, '\a');
            inSet = 0;
        }
        AppendBytes(out, inSet == 0 ? "\x1b]4;" : ";");
        AppendNumber(out, entry);
        AppendByte(out, ';');
        AppendColour(out, colours[entry], form.Short);
        ++inSet;
    }
    if (inSet > 0) {
        AppendByte(out, '\a');
    }
}

void AppendQuestion(OutputBuffer& out, int entry) {
    AppendBytes(out, "\x1b]4;");
    AppendNumber(out, entry);
    AppendBytes(out, ";?\a");
}

// The trial entries set in one OSC 4: 7 to 13.
constexpr unsigned SeveralTrialEntries = ((1u << EntriesInOneSet) - 1) << 7;
constexpr std::uint16_t TrialEntries =
    std::uint16_t(1u << TrialEntry | 1u << ShortTrialEntry | SeveralTrialEntries);

// The form the trial found to hold.
SetForm FadeForm(const TerminalPalette& palette) {
    bool shortForm = (palette.TrialHeld >> ShortTrialEntry) & 1;
    bool several = shortForm && (palette.TrialHeld & SeveralTrialEntries) == SeveralTrialEntries;
    return {shortForm, several ? EntriesInOneSet : 1};
}

// Four steps of 255 off in red: far enough to tell from a rounding, too
// little to see.
ReportedColour ShadeOff(ReportedColour colour) {
    return {std::uint16_t(((colour.Red >> 8) ^ 4) * 257), std::uint16_t((colour.Green >> 8) * 257),
            std::uint16_t((colour.Blue >> 8) * 257)};
}

Rgb EightBits(ReportedColour colour) {
    return {Byte(colour.Red >> 8), Byte(colour.Green >> 8), Byte(colour.Blue >> 8)};
}

// Within one step of 255, as a terminal that keeps 16 bits may round.
bool SameShade(Rgb a, Rgb b) {
    return std::abs(a.Red - b.Red) <= 1 && std::abs(a.Green - b.Green) <= 1 &&
           std::abs(a.Blue - b.Blue) <= 1;
}

ReportedColour ColourOf(const DecodedKey& answer) {
    return {std::uint16_t(answer.Numbers[1]), std::uint16_t(answer.Numbers[2]),
            std::uint16_t(answer.Numbers[3])};
}

} // namespace

void AppendPaletteQuestions(OutputBuffer& out, TerminalPalette& palette) {
    if (palette.At != TerminalPalette::Unasked) {
        return;
    }
    for (int entry = 0; entry < 16; ++entry) {
        AppendQuestion(out, entry);
    }
    palette.At = TerminalPalette::Asking;
}

void HearPaletteAnswer(TerminalPalette& palette, const DecodedKey& answer) {
    if (answer.What != DecodedKey::Answer || answer.Answered != AnswerKind::PaletteColour ||
        answer.NumberCount < 4 || answer.Numbers[0] >= 16) {
        return;
    }
    int entry = answer.Numbers[0];
    unsigned bit = 1u << entry;
    if (palette.At == TerminalPalette::Asking) {
        palette.Found[entry] = ColourOf(answer);
        palette.FoundEntries = std::uint16_t(palette.FoundEntries | bit);
    } else if (palette.TrialDue & bit) {
        Rgb said = EightBits(ColourOf(answer));
        bool held = SameShade(said, EightBits(ShadeOff(palette.Found[entry]))) &&
                    !SameShade(said, EightBits(palette.Found[entry]));
        palette.TrialDue = std::uint16_t(palette.TrialDue & ~bit);
        palette.TrialHeld = std::uint16_t(palette.TrialHeld | (held ? bit : 0));
        if (entry == TrialEntry) {
            palette.At = held ? TerminalPalette::Holds : TerminalPalette::Ignored;
        }
    }
}

bool PaletteTrialDue(const TerminalPalette& palette) {
    return palette.At == TerminalPalette::Asking && palette.FoundEntries == AllEntries;
}

void AppendPaletteTrial(OutputBuffer& out, TerminalPalette& palette) {
    ReportedColour trial[16];
    for (int entry = 0; entry < 16; ++entry) {
        trial[entry] = ShadeOff(palette.Found[entry]);
    }
    AppendSets(out, trial, 1u << TrialEntry, LongForm);
    AppendSets(out, trial, 1u << ShortTrialEntry, {true, 1});
    AppendSets(out, trial, SeveralTrialEntries, {true, EntriesInOneSet});
    // Bright white first: its answer decides whether the fades go by the
    // palette at all.
    for (int entry = 15; entry >= 0; --entry) {
        if ((TrialEntries >> entry) & 1) {
            AppendQuestion(out, entry);
        }
    }
    palette.TrialDue = TrialEntries;
    palette.Changed = true;
    palette.At = TerminalPalette::Trying;
}

bool PaletteFadesHold(const TerminalPalette& palette) {
    return palette.At == TerminalPalette::Holds;
}

unsigned EntriesOnScreen(const Byte* screen, int cursorCell) {
    unsigned foregrounds = 0;
    unsigned backgrounds = 0;
    for (int cell = 0; cell < ScreenCells; ++cell) {
        Byte attribute = screen[cell * 2 + 1];
        backgrounds |= 1u << ((attribute >> 4) & 7);
        if (cell == cursorCell || LookUpGlyph(screen[cell * 2]) != U' ') {
            foregrounds |= 1u << (attribute & 15);
        }
    }
    unsigned entries = 0;
    for (int textColour = 0; textColour < 16; ++textColour) {
        if (((foregrounds | backgrounds) >> textColour) & 1) {
            entries |= 1u << AnsiNumberOfTextColour(textColour);
        }
    }
    return entries;
}

unsigned AppendPaletteChanges(OutputBuffer& out, PaletteShown& shown, const Byte* screen,
                              int cursorCell, const Palette& dac, const TerminalPalette& palette) {
    unsigned wanted = EntriesOnScreen(screen, cursorCell);
    unsigned changed = TakePaletteChanges(shown.Entries, shown.Known, dac, wanted);
    ReportedColour colours[16];
    for (int entry = 0; entry < 16; ++entry) {
        Rgb rgb = shown.Entries[entry];
        colours[entry] = {std::uint16_t(rgb.Red * 257), std::uint16_t(rgb.Green * 257),
                          std::uint16_t(rgb.Blue * 257)};
    }
    AppendSets(out, colours, changed, FadeForm(palette));
    shown.Known |= changed;
    return changed;
}

void AppendPaletteGiveBack(OutputBuffer& out, const TerminalPalette& palette) {
    if (!palette.Changed) {
        return;
    }
    AppendSets(out, palette.Found, palette.FoundEntries, LongForm);
}

EntryColours PaletteGivenBack(const TerminalPalette& palette) {
    EntryColours given;
    for (int entry = 0; entry < 16; ++entry) {
        if (((palette.FoundEntries >> entry) & 1) && SaysItInEightBits(palette.Found[entry])) {
            given.Entries[entry] = EightBits(palette.Found[entry]);
            given.Known |= 1u << entry;
        }
    }
    return given;
}
