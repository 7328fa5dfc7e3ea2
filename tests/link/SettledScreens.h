// The title and the form as the user saw them settle, compared cell for
// cell with a local run: the last frame of every fade reached the terminal.
// A cell drawn in a palette entry counts in the colour the entry was set to,
// so that a screen drawn in the terminal's palette and one in 24-bit colour
// that look the same are the same; so are blanks whose foregrounds differ,
// but in the cursor's cell.
#pragma once

#include "unit/console/terminal/ModelTerminal.h"

#include "Relay.h"
#include "UserSession.h"

#include <string>

// What the user sees once everything the program wrote before `time` has
// arrived.
inline ModelTerminal ScreenBefore(const RelayRecord& record, std::int64_t time) {
    std::size_t end = 0;
    for (const WrittenChunk& chunk : record.Written) {
        if (chunk.Time < time) {
            end = chunk.End;
        }
    }
    ModelTerminal screen;
    screen.Feed(std::string_view(record.Output).substr(0, end));
    return screen;
}

struct ScreenDifference {
    int Cells = 0;
    std::size_t First = 0; // the first that differs, row by row
};

inline ScreenDifference DifferenceOf(const ModelTerminal& seen, const ModelTerminal& expected) {
    ScreenDifference difference;
    for (std::size_t i = 0; i < seen.Cells.size(); ++i) {
        const ModelPen& pen = seen.Cells[i].Pen;
        const ModelPen& wanted = expected.Cells[i].Pen;
        // A blank's foreground shows nowhere but in the cursor.
        bool cursor = expected.CursorShown &&
                      i == std::size_t((expected.Row - 1) * expected.Columns + expected.Column - 1);
        bool inked = expected.Cells[i].Glyph != " " || cursor;
        bool differs = seen.Cells[i].Glyph != expected.Cells[i].Glyph ||
                       pen.Blink != wanted.Blink ||
                       (inked && seen.ShownColour(pen.Foreground) !=
                                     expected.ShownColour(wanted.Foreground)) ||
                       seen.ShownColour(pen.Background) != expected.ShownColour(wanted.Background);
        difference.First = difference.Cells == 0 && differs ? i : difference.First;
        difference.Cells += differs ? 1 : 0;
    }
    return difference;
}

// The settled title (before the title key reached the program) and form
// (before its first key did), against the local run's.
inline ScreenDifference SettledTitleDifference(const SessionRun& run, const SessionRun& local) {
    return DifferenceOf(ScreenBefore(run.Record, run.TitleKeyArrived),
                        ScreenBefore(local.Record, local.TitleKeyArrived));
}
inline ScreenDifference SettledFormDifference(const SessionRun& run, const SessionRun& local) {
    return DifferenceOf(ScreenBefore(run.Record, run.FirstFormKeyArrived),
                        ScreenBefore(local.Record, local.FirstFormKeyArrived));
}
