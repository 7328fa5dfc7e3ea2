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

void AppendEntryStart(OutputBuffer& out, int entry) {
    AppendBytes(out, "\x1b]4;");
    AppendNumber(out, entry);
    AppendByte(out, ';');
}

bool SaysItInEightBits(std::uint16_t value) {
    return (value >> 8) == (value & 0xFF);
}

// Two digits a component where they say it all (cdcd is cd), else the four
// reported.
void AppendReportedEntry(OutputBuffer& out, int entry, ReportedColour colour) {
    bool eightBits = SaysItInEightBits(colour.Red) && SaysItInEightBits(colour.Green) &&
                     SaysItInEightBits(colour.Blue);
    int digits = eightBits ? 2 : 4;
    int shift = eightBits ? 8 : 0;
    AppendEntryStart(out, entry);
    AppendBytes(out, "rgb:");
    AppendHexDigits(out, unsigned(colour.Red) >> shift, digits);
    AppendByte(out, '/');
    AppendHexDigits(out, unsigned(colour.Green) >> shift, digits);
    AppendByte(out, '/');
    AppendHexDigits(out, unsigned(colour.Blue) >> shift, digits);
    AppendByte(out, '\a');
}

// ESC ] 4 ; n ; rgb:rr/gg/bb BEL.
void AppendEntry(OutputBuffer& out, int entry, Rgb rgb) {
    AppendReportedEntry(out, entry,
                        {std::uint16_t(rgb.Red * 257), std::uint16_t(rgb.Green * 257),
                         std::uint16_t(rgb.Blue * 257)});
}

void AppendQuestion(OutputBuffer& out, int entry) {
    AppendEntryStart(out, entry);
    AppendBytes(out, "?\a");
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
    if (palette.At == TerminalPalette::Asking) {
        palette.Found[entry] = ColourOf(answer);
        palette.FoundEntries = std::uint16_t(palette.FoundEntries | (1u << entry));
    } else if (palette.At == TerminalPalette::Trying && entry == TrialEntry) {
        Rgb said = EightBits(ColourOf(answer));
        bool held = SameShade(said, EightBits(palette.Trial)) &&
                    !SameShade(said, EightBits(palette.Found[TrialEntry]));
        palette.At = held ? TerminalPalette::Holds : TerminalPalette::Ignored;
    }
}

bool PaletteTrialDue(const TerminalPalette& palette) {
    return palette.At == TerminalPalette::Asking && palette.FoundEntries == AllEntries;
}

void AppendPaletteTrial(OutputBuffer& out, TerminalPalette& palette) {
    ReportedColour trial = palette.Found[TrialEntry];
    // Four steps of 255 off in red: far enough to tell from a rounding,
    // too little to see.
    trial.Red = std::uint16_t(((trial.Red >> 8) ^ 4) * 257);
    trial.Green = std::uint16_t((trial.Green >> 8) * 257);
    trial.Blue = std::uint16_t((trial.Blue >> 8) * 257);
    AppendReportedEntry(out, TrialEntry, trial);
    AppendQuestion(out, TrialEntry);
    palette.Trial = trial;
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

void AppendPaletteChanges(OutputBuffer& out, PaletteShown& shown, const Byte* screen,
                          int cursorCell, const Palette& dac) {
    unsigned wanted = EntriesOnScreen(screen, cursorCell);
    unsigned changed = TakePaletteChanges(shown.Entries, shown.Known, dac, wanted);
    for (int entry = 0; entry < 16; ++entry) {
        if ((changed >> entry) & 1) {
            AppendEntry(out, entry, shown.Entries[entry]);
        }
    }
    shown.Known |= changed;
}

void AppendPaletteGiveBack(OutputBuffer& out, const TerminalPalette& palette) {
    if (!palette.Changed) {
        return;
    }
    for (int entry = 0; entry < 16; ++entry) {
        if ((palette.FoundEntries >> entry) & 1) {
            AppendReportedEntry(out, entry, palette.Found[entry]);
        }
    }
}
