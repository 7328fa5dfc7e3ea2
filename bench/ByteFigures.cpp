/*
 * Plays each recorded fade through several encodings and averages the bytes each one sends per
 * frame. Every encoding first gets the fade's starting picture, which is not counted, and then the
 * same frames in the same order, as each encoder sends only what differs from the state it keeps.
 * The 24-bit encodings, except the naive one, are also fed to model terminals and compared cell by
 * cell with the wanted screen, so that a short but wrong encoding is noticed. The console modes
 * are measured by size alone.
 */
#include "ByteFigures.h"

#include "Encoders.h"

#include "console/terminal/Cp437.h"
#include "console/terminal/LinuxConsole.h"
#include "console/terminal/TerminalFrame.h"
#include "unit/console/terminal/ModelTerminal.h"

#include <memory>
#include <string>

namespace {

// Spells a 0xRRGGBB value the way the model terminal names its colours, since the two are compared
// as text: 0x0A80FF becomes "rgb:10,128,255".
std::string RgbName(std::uint32_t rgb) {
    return "rgb:" + std::to_string(rgb >> 16) + "," + std::to_string((rgb >> 8) & 0xFF) + "," +
           std::to_string(rgb & 0xFF);
}

// With `sameLook`, a blank cell's foreground is not looked at.
bool ModelShows(const ModelTerminal& model, const EncodedScreen& wanted, bool sameLook) {
    // A scroll counts as wrong even if the cells happened to match afterwards.
    if (model.Scrolled) {
        return false;
    }
    for (int i = 0; i < ScreenCells; ++i) {
        const EncodedCell& cell = wanted[std::size_t(i)];
        const ModelCell& shown = model.Cells[std::size_t(i)];
        const Utf8Glyph& glyph = LookUpGlyphUtf8(cell.Code);
        bool foregroundSeen = !(sameLook && IsBlank(cell.Code));
        if (shown.Glyph != std::string(glyph.Bytes, std::size_t(glyph.Length)) ||
            shown.Pen.Blink != cell.Blink ||
            (foregroundSeen && shown.Pen.Foreground != RgbName(cell.Foreground)) ||
            shown.Pen.Background != RgbName(cell.Background)) {
            return false;
        }
    }
    return true;
}

// One way of encoding the fade, played on its own model terminal.
struct EncodingRun {
    ModelTerminal Model;
    double Total = 0;
    bool Correct = true;

    // Correct only ever goes from true to false, so one wrong frame marks the whole run. Bytes fed
    // to Model directly, as the starting picture is, stay out of Total.
    void Take(std::string_view bytes, const EncodedScreen& wanted, bool sameLook) {
        Total += double(bytes.size());
        Model.Feed(bytes);
        Correct = Correct && ModelShows(Model, wanted, sameLook);
    }
};

// Picture and Palette carry what the terminal already shows from frame to frame, so each mode
// needs a Presenter of its own. Mode has no default and must be set before the first frame.
struct Presenter {
    std::unique_ptr<TerminalPicture> Picture = std::make_unique<TerminalPicture>();
    std::unique_ptr<OutputBuffer> Out = std::make_unique<OutputBuffer>();
    ConsolePalette Palette;
    ColourMode Mode;
};

// What the terminal machine composes for one frame.
std::string_view Present(Presenter& presenter, const FadeFrame& frame, bool paletteStep) {
    // The palette goes into the same output ahead of the cells, so its bytes count towards the
    // frame.
    if (IsLinuxConsole(presenter.Mode)) {
        AppendConsolePalette(*presenter.Out, presenter.Palette, frame.Dac);
    }
    DrawFrame(*presenter.Picture, SourceOf(frame, presenter.Mode, paletteStep), *presenter.Out);
    return OutputView(*presenter.Out);
}

std::string_view PresentFirst(Presenter& presenter, const FadeFrame& frame) {
    ClearOutput(*presenter.Out);
    DrawClear(*presenter.Picture, *presenter.Out);
    return Present(presenter, frame, false);
}

// The view returned looks into the presenter's own buffer, which the next call clears: use it
// before presenting again.
std::string_view PresentNext(Presenter& presenter, const FadeFrame& frame, bool paletteStep) {
    ClearOutput(*presenter.Out);
    return Present(presenter, frame, paletteStep);
}

PictureBytes MeasurePicture(const PictureFades& fades) {
    PictureBytes result;
    result.Name = fades.Name;
    result.Frames = int(fades.Frames.size());

    Presenter ours;
    ours.Mode = ColourMode::Direct24;
    EncodingRun oursRun;
    oursRun.Model.Feed(PresentFirst(ours, fades.Start));

    EncodedScreen start = WantedCells(fades.Start);
    SmallestEncoder smallest;
    StartSmallestEncoder(smallest, start, true);
    EncodingRun smallestRun;
    // The model is copied after our first picture, so all three runs start from the same screen,
    // pen and cursor. StartSmallestEncoder assumes just that: a picture painted through to its
    // last cell.
    smallestRun.Model = oursRun.Model;
    SmallestEncoder sameLook;
    StartSmallestEncoder(sameLook, start, true);
    EncodingRun sameLookRun;
    sameLookRun.Model = oursRun.Model;

    Presenter console;
    console.Mode = ColourMode::ConsolePalette;
    // The bytes are dropped; the call is made so that the next frame is encoded as a change from
    // this picture.
    PresentFirst(console, fades.Start);
    Presenter redraw;
    redraw.Mode = ColourMode::ConsoleRedraw;
    PresentFirst(redraw, fades.Start);

    double naiveTotal = 0;
    double consoleTotal = 0;
    double redrawTotal = 0;
    for (const FadeFrame& frame : fades.Frames) {
        EncodedScreen wanted = WantedCells(frame);
        // Ours may leave a blank cell's foreground behind during the fade, so it is checked by
        // look. The smallest encoding is checked exactly, and the third is both encoded and
        // checked by look.
        oursRun.Take(PresentNext(ours, frame, true), wanted, true);
        smallestRun.Take(EncodeSmallest(smallest, wanted, false), wanted, false);
        sameLookRun.Take(EncodeSmallest(sameLook, wanted, true), wanted, true);
        naiveTotal += double(EncodeNaive(wanted).size());
        int consoleBytes = int(PresentNext(console, frame, true).size());
        consoleTotal += consoleBytes;
        result.ConsoleLargest = std::max(result.ConsoleLargest, consoleBytes);
        int redrawBytes = int(PresentNext(redraw, frame, true).size());
        redrawTotal += redrawBytes;
        result.ConsoleRedrawLargest = std::max(result.ConsoleRedrawLargest, redrawBytes);
    }
    // After the fade, the first frame that is not a palette step: every
    // cell exactly again.
    const FadeFrame& last = fades.Frames.back();
    EncodedScreen settled = WantedCells(last);
    // Brings the skipped foregrounds up to date. The smallest encoding needs no such frame, having
    // been exact all along.
    oursRun.Take(PresentNext(ours, last, false), settled, false);
    sameLookRun.Take(EncodeSmallest(sameLook, settled, false), settled, false);

    // The settling frame's bytes are in the totals but not in this count: 60 fade frames plus the
    // settling one are divided by 60. The fade must have at least one frame, for back() above as
    // well as for this division.
    double frames = double(fades.Frames.size());
    result.Ours = oursRun.Total / frames;
    result.Smallest = smallestRun.Total / frames;
    result.SmallestSameLook = sameLookRun.Total / frames;
    result.Naive = naiveTotal / frames;
    result.Console = consoleTotal / frames;
    result.ConsoleRedraw = redrawTotal / frames;
    result.OursCorrect = oursRun.Correct;
    result.SmallestCorrect = smallestRun.Correct && sameLookRun.Correct;
    return result;
}

} // namespace

std::vector<PictureBytes> MeasureBytes(const std::vector<PictureFades>& pictures) {
    std::vector<PictureBytes> results;
    for (const PictureFades& fades : pictures) {
        results.push_back(MeasurePicture(fades));
    }
    return results;
}
