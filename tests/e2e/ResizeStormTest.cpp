// A storm of window size changes during the fades and the fields, down to a
// single cell and up past 80 x 25: the program rides it out, each picture is
// whole once the window is 80 x 25 again, the closing picture stands at the
// end, and the file holds what was typed.
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/ProgramPane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Size {
    int Columns, Rows;
};

// Below 80 x 25 in one way or both, barely and far; and larger.
const std::vector<Size> Sizes = {
    {79, 25}, {80, 24}, {100, 30}, {40, 12}, {132, 43}, {1, 1},  {81, 26}, {60, 20},
    {80, 25}, {20, 5},  {200, 60}, {79, 24}, {80, 1},   {1, 25}, {90, 25}, {80, 40},
};

void Storm(const ProgramPane& pane, std::size_t& next, int changes) {
    for (int i = 0; i < changes; ++i) {
        const Size& size = Sizes[next++ % Sizes.size()];
        pane.Session.Resize(size.Columns, size.Rows);
    }
}

const std::vector<std::string> Answers = {
    "Wrenfold",
    "wren",
    "wren@example.org",
    "Owls",
    "Larks",
    "30",
    "200",
    "yes",
    "no",
    "yes",
    "no",
    "yes",
    "no",
    "yes",
    "no",
    "yes",
    "no",
    "yes",
    "no",
    "yes",
    "Pike/none",
    "Heron/Dusk",
    "Vole/Owls",
    "Storms pass.",
    "Windows change size.",
    "",
    "The end.",
};

TEST(ResizeStorm, DuringFadesAndFieldsLeavesTheRightScreenAndFile) {
    const ScreenImage intro = LoadProgramPicture("intro.pic");
    const ScreenImage form = LoadProgramPicture("form.pic");
    const ScreenImage closing = LoadProgramPicture("closing.pic");
    PaneSetup setup;
    setup.PrintsAfterProgram = false;
    ProgramPane pane(setup);
    std::size_t next = 0;

    // The first fades.
    ASSERT_TRUE(pane.ReachFirstFade());
    Storm(pane, next, 16);
    pane.Session.Resize(80, 25);
    EXPECT_EQ(AwaitPicture(pane.Session, intro), "") << "the title after the storm";

    // The fades to the form.
    pane.Session.SendBytes(" ");
    Storm(pane, next, 16);
    pane.Session.Resize(80, 25);
    EXPECT_EQ(AwaitPicture(pane.Session, form), "") << "the form after the storm";

    // The fields: each answer typed in two halves with a change of size
    // between and after them, much of it while the window is too small.
    // Halfway through, back at 80 x 25 and with no fade to paint it anew,
    // the form shows the answers so far.
    for (std::size_t field = 0; field + 1 < Answers.size(); ++field) {
        const std::string& answer = Answers[field];
        pane.Session.SendBytes(answer.substr(0, answer.size() / 2));
        Storm(pane, next, 1);
        pane.Session.SendBytes(answer.substr(answer.size() / 2) + "\r");
        Storm(pane, next, 1);
        if (field == Answers.size() / 2) {
            pane.Session.Resize(80, 25);
            EXPECT_EQ(AwaitPicture(pane.Session, FormWithAnswers(form, Answers, field + 1)), "")
                << "the form amid the fields";
        }
    }
    pane.Session.SendBytes(Answers.back() + "\r");

    // The closing fades.
    Storm(pane, next, 16);
    pane.Session.Resize(80, 25);
    ASSERT_EQ(pane.Session.ExitStatus(), -1) << "the storm came too late for the closing fades";

    ASSERT_TRUE(pane.Session.WaitForExit(30s)) << pane.Session.Screen();
    EXPECT_EQ(pane.Session.ExitStatus(), 0);
    EXPECT_EQ(pane.Dir.Read("korvid.app"), ExpectedApplicationFile(Answers));
    EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
    EXPECT_EQ(AwaitPicture(pane.Session, closing, 1s), "") << "the closing picture at the end";
    EXPECT_EQ(pane.Session.Query("#{cursor_x},#{cursor_y},#{cursor_flag}"), "0,22,1");
}

} // namespace
