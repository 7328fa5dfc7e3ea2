// The run-time error report of a korvid.app that cannot be written, typed
// ahead or not: the form with every answer where it was typed, the report
// from the cell after the last answer on (where the editor left the
// cursor), in the form's green, and the cursor at the start of the row
// below it, cell for cell. And so as the report is written, before anything
// after it can mend the screen: the program's output up to the report's
// last character, shown by tmux, is the whole form with the report at the
// cursor.
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/OwnTerminal.h"
#include "e2e/ProgramPane.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr std::string_view Report = "Runtime error 005 at 0001:0010.";

std::vector<std::string> Answers() {
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < std::size(FormPlaces); ++i) {
        answers.push_back(std::string(1, char('a' + i % 26)) + std::to_string(i + 1));
    }
    answers.front() = "Joe";
    answers.back() = "Because.";
    return answers;
}

// The screen the report leaves: the form and its answers, the report in
// green on black after the last answer.
ScreenImage ReportOnTheForm(const std::vector<std::string>& answers) {
    ScreenImage expected =
        FormWithAnswers(LoadProgramPicture("form.pic"), answers, std::size(FormPlaces));
    const FormPlace& last = FormPlaces[std::size(FormPlaces) - 1];
    std::size_t cell =
        std::size_t((last.Row - 1) * ScreenColumns + last.Column - 1) + answers.back().size();
    for (char c : Report) {
        expected.Bytes[cell * 2] = Byte(c);
        expected.Bytes[cell * 2 + 1] = 0x02;
        ++cell;
    }
    return expected;
}

enum class Typed { AheadFromTheTitle, AheadDuringTheFirstFade, Slowly };

class RefusedFile : public ::testing::TestWithParam<Typed> {};

TEST_P(RefusedFile, ReportStandsAfterTheLastAnswer) {
    PaneSetup setup;
    setup.PrintsAfterProgram = false;
    ProgramPane pane(setup);
    std::filesystem::create_directory(pane.Dir.File("korvid.app"));
    std::vector<std::string> answers = Answers();
    std::string keys = " ";
    for (const std::string& answer : answers) {
        keys += answer + "\r";
    }
    if (GetParam() == Typed::AheadDuringTheFirstFade) {
        ASSERT_TRUE(pane.ReachFirstFade()) << pane.Session.Screen();
    } else {
        ASSERT_TRUE(pane.ReachFirstFade() && pane.ReachTitle()) << pane.Session.Screen();
    }
    if (GetParam() == Typed::Slowly) {
        // All but the last Enter, then that once the last answer is seen.
        keys.pop_back();
        pane.Session.SendBytes(keys);
        ASSERT_TRUE(pane.Session.WaitFor(
            [&](const std::string&) {
                return pane.Session.Query("#{cursor_x},#{cursor_y}") ==
                       std::to_string(FormPlaces[26].Column - 1 + answers.back().size()) + "," +
                           std::to_string(FormPlaces[26].Row - 1);
            },
            15s))
            << pane.Session.Screen();
        keys = "\r";
    }
    pane.Session.SendBytes(keys);
    ASSERT_TRUE(pane.Session.WaitForExit(30s)) << pane.Session.Screen();
    EXPECT_EQ(pane.Session.ExitStatus(), 5);
    EXPECT_EQ(PictureDifferences(ParseCapture(pane.Session.ScreenWithColours()),
                                 ReportOnTheForm(answers)),
              "")
        << pane.Session.Screen();
    EXPECT_EQ(pane.Session.Query("#{cursor_x},#{cursor_y},#{cursor_flag}"), "0,21,1");
}

TEST(RefusedFileTypedAhead, TheReportGoesOutWhereTheCursorIsWithTheFormWhole) {
    TestDirectory dir;
    std::filesystem::create_directory(dir.File("korvid.app"));
    // Answered at once, as a terminal on this machine answers.
    OwnTerminal terminal({.AnswerDelay = 0ms, .Directory = dir.Path.string()});
    ASSERT_GT(terminal.Pid, 0);
    std::vector<std::string> answers = Answers();
    std::string keys = " ";
    for (const std::string& answer : answers) {
        keys += answer + "\r";
    }
    terminal.TypeOnceRaw(keys);
    ASSERT_EQ(terminal.StatusWithin(30s), 5) << terminal.Seen();
    std::string output = terminal.Seen();
    std::size_t report = output.find(Report);
    ASSERT_NE(report, std::string::npos) << output;

    SeenScreen shown = ShownByTmux(output.substr(0, report + Report.size()));
    // In whatever colours the terminal had then.
    const FormPlace& last = FormPlaces[std::size(FormPlaces) - 1];
    for (std::size_t i = 0; i < Report.size(); ++i) {
        SeenCell& cell =
            shown[std::size_t(last.Row - 1)][last.Column - 1 + answers.back().size() + i];
        cell.Fore = VgaColours[2];
        cell.Back = VgaColours[0];
    }
    EXPECT_EQ(PictureDifferences(shown, ReportOnTheForm(answers)), "");
}

const char* NameOf(Typed typed) {
    switch (typed) {
    case Typed::AheadFromTheTitle:
        return "AheadFromTheTitle";
    case Typed::AheadDuringTheFirstFade:
        return "AheadDuringTheFirstFade";
    case Typed::Slowly:
        return "Slowly";
    }
    return "";
}

void PrintTo(Typed typed, std::ostream* out) {
    *out << NameOf(typed);
}

std::string TypedName(const ::testing::TestParamInfo<Typed>& info) {
    return NameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(TypedAheadOrNot, RefusedFile,
                         ::testing::Values(Typed::AheadFromTheTitle, Typed::AheadDuringTheFirstFade,
                                           Typed::Slowly),
                         TypedName);

} // namespace
