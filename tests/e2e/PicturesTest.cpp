// The three pictures as a person sees them: the program in a truecolour
// terminal in tmux, its screen read back with its colours and compared cell
// by cell with the picture sources the program was built from; also after an
// earlier program left the terminal in modes that change where and how text
// lands, which the program sets for its run and gives back at the end.
#include "e2e/ProgramPane.h"
#include "e2e/ScreenCapture.h"
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"
#include "picture/PictureError.h"
#include "picture/PictureFiles.h"
#include "picture/PictureGlyphs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

const Rgb Black = VgaColours[0];

std::string GlyphOnScreen(Byte code) {
    std::string glyph;
    AppendUtf8(glyph, code == 0x00 || code == 0xFF ? U' ' : GlyphOfCode(code));
    return glyph;
}

// What differs between the screen and the picture, a few cells of it: the
// glyphs, the backgrounds, and the foregrounds of cells that show one.
std::string Differences(const SeenScreen& seen, const ScreenImage& picture) {
    std::string report;
    int count = 0;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const SeenCell& cell = seen[row][column];
            Byte code = picture.Bytes[(row * ScreenColumns + column) * 2];
            Byte attribute = picture.Bytes[(row * ScreenColumns + column) * 2 + 1];
            std::string glyph = GlyphOnScreen(code);
            Rgb back = VgaColours[(attribute >> 4) & 7];
            Rgb fore = VgaColours[attribute & 15];
            bool same = cell.Glyph == glyph &&
                        (cell.Back == back || (cell.Back.IsDefault() && back == Black)) &&
                        (glyph == " " || cell.Fore == fore);
            if (!same && ++count <= 5) {
                report += "column " + std::to_string(column + 1) + ", row " +
                          std::to_string(row + 1) + ": shows \"" + cell.Glyph + "\" " +
                          Describe(cell.Fore) + " on " + Describe(cell.Back) + ", picture \"" +
                          glyph + "\" " + Describe(fore) + " on " + Describe(back) + "\n";
            }
        }
    }
    if (count > 5) {
        report += std::to_string(count - 5) + " more cells\n";
    }
    return report;
}

ScreenImage Picture(const char* file) {
    return LoadPicture(std::string(KORVID_PICTURES_DIR) + "/" + file);
}

// The pane's screen once it shows `picture` (the fades take their time), or
// the differences that remained.
std::string WaitForPicture(const TmuxSession& session, const ScreenImage& picture,
                           std::chrono::milliseconds timeout = 30s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string differences = Differences(ParseCapture(session.ScreenWithColours()), picture);
        if (differences.empty() || std::chrono::steady_clock::now() > end) {
            return differences;
        }
        std::this_thread::sleep_for(50ms);
    }
}

// The form with answers typed into some of its fields: their text green on
// black, everything else as the form picture has it.
struct TypedAnswer {
    int Column, Row;
    std::string Text;
};

std::string CheckAnswersOverForm(const SeenScreen& seen, const ScreenImage& form,
                                 const std::vector<TypedAnswer>& answers) {
    ScreenImage expected = form;
    for (const TypedAnswer& answer : answers) {
        for (std::size_t i = 0; i < answer.Text.size(); ++i) {
            int cell = (answer.Row - 1) * ScreenColumns + answer.Column - 1 + int(i);
            expected.Bytes[cell * 2] = Byte(answer.Text[i]);
            expected.Bytes[cell * 2 + 1] = 0x02;
        }
    }
    // The line editor's cells just after an answer are its own business.
    SeenScreen masked = seen;
    for (const TypedAnswer& answer : answers) {
        for (int column = answer.Column + int(answer.Text.size());
             column <= answer.Column + int(answer.Text.size()) + 1; ++column) {
            int cell = (answer.Row - 1) * ScreenColumns + column - 1;
            masked[answer.Row - 1][column - 1] = {GlyphOnScreen(expected.Bytes[cell * 2]),
                                                  VgaColours[expected.Bytes[cell * 2 + 1] & 15],
                                                  Black};
        }
    }
    return Differences(masked, expected);
}

struct ThePictures {
    ScreenImage Intro, Form, Closing;
};

void LoadThePictures(ThePictures& pictures) {
    try {
        pictures.Intro = Picture("intro.pic");
        pictures.Form = Picture("form.pic");
        pictures.Closing = Picture("closing.pic");
    } catch (const PictureError& error) {
        FAIL() << error.Message;
    }
}

class PicturesOnTheTerminal : public ::testing::Test, protected ThePictures {
  protected:
    void SetUp() override { LoadThePictures(*this); }

    TmuxOptions Options() const {
        TmuxOptions options;
        options.Environment = {{"COLORTERM", "truecolor"}};
        options.Directory = Dir.Path.string();
        return options;
    }

    TestDirectory Dir;
};

// One run: the title picture, the form with answers typed over it, and the
// closing picture, which stays after the program has ended.
TEST_F(PicturesOnTheTerminal, EachPictureAsAPersonSeesIt) {
    TmuxSession session(KORVID_BINARY, Options());

    EXPECT_EQ(WaitForPicture(session, Intro), "") << "the title picture";
    session.SendBytes(" ");

    EXPECT_EQ(WaitForPicture(session, Form), "") << "the form picture";
    {
        // The form's colours, spelt out: dark grey brackets and sides, the
        // green title, a light green label letter, white in the bottom edge.
        SeenScreen form = ParseCapture(session.ScreenWithColours());
        EXPECT_EQ(form[2][10].Fore, (Rgb{85, 85, 85})) << "the handle's \"[\"";
        for (int row : {2, 3, 21, 22}) {
            EXPECT_EQ(form[row - 1][1].Fore, (Rgb{85, 85, 85})) << "row " << row;
        }
        EXPECT_EQ(form[0][7].Fore, (Rgb{0, 170, 0})) << "the title's first letter";
        EXPECT_EQ(form[2][3].Fore, (Rgb{85, 255, 85})) << "the H of HaNDLe";
        int white = 0;
        for (const SeenCell& cell : form[22]) {
            white += cell.Fore == Rgb{255, 255, 255} ? 1 : 0;
        }
        EXPECT_EQ(white, 4) << "white cells in the frame's bottom edge";
    }

    const std::vector<TypedAnswer> answers = {{12, 3, "Wrenfold"}, {14, 4, "wren"}};
    session.SendBytes("Wrenfold\rwren\r");
    std::string differences;
    bool typed = session.WaitFor(
        [&](const std::string&) {
            differences =
                CheckAnswersOverForm(ParseCapture(session.ScreenWithColours()), Form, answers);
            return differences.empty();
        },
        10s);
    EXPECT_TRUE(typed) << differences;

    // The other 25 fields left empty.
    session.SendBytes(std::string(25, '\r'));
    ASSERT_TRUE(session.WaitForExit(60s));
    EXPECT_EQ(session.ExitStatus(), 0);
    EXPECT_EQ(WaitForPicture(session, Closing, 1s), "") << "the closing picture after the end";
    EXPECT_EQ(session.Query("#{cursor_x},#{cursor_y}"), "0,22");
}

// A state an earlier program (or `cat` of a binary file) left the terminal
// in, and the pane's insert, origin and autowrap flags and scroll region
// (as tmux formats give them) after the run. tmux answers no DECRQM: each
// mode the program sets goes back to the terminal's default; origin mode,
// which the program leaves alone, stays as found.
struct LeftoverCase {
    const char* What;
    std::string_view Bytes;
    const char* ModesAfter;
};

void PrintTo(const LeftoverCase& leftover, std::ostream* out) {
    *out << leftover.What;
}

constexpr const char* DefaultModes = "0,0,1,0,24";

const LeftoverCase LeftoverCases[] = {
    {"nothing", "", DefaultModes},
    {"insert mode", "\x1b[4h", DefaultModes},
    {"a scroll region", "\x1b[5;10r", DefaultModes},
    {"origin mode", "\x1b[?6h", "0,1,1,0,24"},
    {"origin mode in a scroll region", "\x1b[5;10r\x1b[?6h", "0,1,1,0,24"},
    {"autowrap off", "\x1b[?7l", DefaultModes},
    {"line drawing in G0", "\x1b(0", DefaultModes},
    {"line drawing shifted in from G1", "\x1b)0\x0e", DefaultModes},
    {"all of them", "\x1b[4h\x1b[3;20r\x1b[?6h\x1b[?7l\x1b)0\x0e", "0,1,1,0,24"},
};

class LeftoverModes : public ::testing::TestWithParam<LeftoverCase>, protected ThePictures {
  protected:
    void SetUp() override { LoadThePictures(*this); }
};

// The title, the form with answers typed into it and the closing picture
// read as after a clean start; the shell's line after the program is plain
// text, and the modes are as the terminal's defaults, origin mode as found.
TEST_P(LeftoverModes, ThePicturesReadAsAfterACleanStart) {
    const LeftoverCase& leftover = GetParam();
    PaneSetup setup;
    setup.LeftBefore = leftover.Bytes;
    ProgramPane pane(setup);
    const TmuxSession& session = pane.Session;

    EXPECT_EQ(WaitForPicture(session, Intro), "") << "the title picture";
    session.SendBytes(" ");
    EXPECT_EQ(WaitForPicture(session, Form), "") << "the form picture";
    const std::vector<TypedAnswer> answers = {{12, 3, "Wrenfold"}, {14, 4, "wren"}};
    session.SendBytes("Wrenfold\rwren\r");
    std::string differences;
    session.WaitFor(
        [&](const std::string&) {
            differences =
                CheckAnswersOverForm(ParseCapture(session.ScreenWithColours()), Form, answers);
            return differences.empty();
        },
        10s);
    EXPECT_EQ(differences, "") << "the form with answers";

    session.SendBytes(std::string(25, '\r'));
    ASSERT_TRUE(session.WaitForExit(60s)) << session.Screen();
    EXPECT_EQ(session.ExitStatus(), 0);
    EXPECT_EQ(pane.LineAfterProgram().rfind(AfterProgramLine, 0), 0u) << pane.LineAfterProgram();
    // The shell's line is row 24, blank in the picture.
    SeenScreen seen = ParseCapture(session.ScreenWithColours());
    seen[23].assign(ScreenColumns, SeenCell{});
    EXPECT_EQ(Differences(seen, Closing), "") << "the closing picture";
    EXPECT_EQ(session.Query("#{insert_flag},#{origin_flag},#{wrap_flag},#{scroll_region_upper},"
                            "#{scroll_region_lower}"),
              leftover.ModesAfter);
}

std::string LeftoverName(const ::testing::TestParamInfo<LeftoverCase>& info) {
    return CaseNameOf(info.param.What);
}

INSTANTIATE_TEST_SUITE_P(EarlierPrograms, LeftoverModes, ::testing::ValuesIn(LeftoverCases),
                         LeftoverName);

} // namespace
