// The three pictures as a person sees them: the program in a truecolour
// terminal in tmux, its screen read back with its colours and compared cell
// by cell with the picture sources the program was built from.
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"
#include "picture/Cp437.h"
#include "picture/PictureError.h"
#include "picture/PictureFiles.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Rgb {
    int R = -1, G = -1, B = -1; // -1: the terminal's default colour
    bool operator==(const Rgb&) const = default;
    bool IsDefault() const { return R < 0; }
};

std::string Describe(const Rgb& colour) {
    if (colour.IsDefault()) {
        return "default";
    }
    return std::to_string(colour.R) + "," + std::to_string(colour.G) + "," +
           std::to_string(colour.B);
}

void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << Describe(colour);
}

// The text colours of a VGA with the palette it has after a mode set.
const Rgb VgaColours[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};
const Rgb Black = VgaColours[0];

// The 16 colours of SGR 30-37 and 90-97 as xterm shows them, for a capture
// that uses them instead of direct colour.
const Rgb AnsiColours[16] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

struct SeenCell {
    std::string Glyph = " ";
    Rgb Fore;
    Rgb Back;
};

using SeenScreen = std::vector<std::vector<SeenCell>>;

void ApplySgr(const std::vector<int>& codes, Rgb& fore, Rgb& back) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int code = codes[i];
        if (code == 0) {
            fore = back = Rgb{};
        } else if ((code == 38 || code == 48) && i + 4 < codes.size() && codes[i + 1] == 2) {
            Rgb colour{codes[i + 2], codes[i + 3], codes[i + 4]};
            (code == 38 ? fore : back) = colour;
            i += 4;
        } else if (code == 39) {
            fore = Rgb{};
        } else if (code == 49) {
            back = Rgb{};
        } else if (code >= 30 && code <= 37) {
            fore = AnsiColours[code - 30];
        } else if (code >= 90 && code <= 97) {
            fore = AnsiColours[code - 90 + 8];
        } else if (code >= 40 && code <= 47) {
            back = AnsiColours[code - 40];
        } else if (code >= 100 && code <= 107) {
            back = AnsiColours[code - 100 + 8];
        }
    }
}

// capture-pane -e output as cells: the colours carry on from cell to cell
// and row to row, as a terminal printing it would keep them.
SeenScreen ParseCapture(const std::string& capture) {
    SeenScreen screen(ScreenRows, std::vector<SeenCell>(ScreenColumns));
    Rgb fore, back;
    int row = 0, column = 0;
    for (std::size_t i = 0; i < capture.size();) {
        if (capture[i] == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            std::size_t end = capture.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
            if (end == std::string::npos) {
                break;
            }
            if (capture[end] == 'm') {
                std::vector<int> codes;
                std::string parameters = capture.substr(i + 2, end - i - 2);
                std::size_t start = 0;
                do {
                    std::size_t stop = parameters.find_first_of(";:", start);
                    std::string number = parameters.substr(start, stop - start);
                    codes.push_back(number.empty() ? 0 : std::stoi(number));
                    start = stop == std::string::npos ? stop : stop + 1;
                } while (start != std::string::npos);
                ApplySgr(codes, fore, back);
            }
            i = end + 1;
            continue;
        }
        if (capture[i] == '\n') {
            ++row;
            column = 0;
            ++i;
            continue;
        }
        std::size_t start = i;
        TakeUtf8(capture, i);
        if (row < ScreenRows && column < ScreenColumns) {
            screen[row][column] = {capture.substr(start, i - start), fore, back};
        }
        ++column;
    }
    return screen;
}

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

class PicturesOnTheTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        try {
            Intro = Picture("intro.pic");
            Form = Picture("form.pic");
            Closing = Picture("closing.pic");
        } catch (const PictureError& error) {
            FAIL() << error.Message;
        }
    }

    TmuxOptions Options() const {
        TmuxOptions options;
        options.Environment = {{"COLORTERM", "truecolor"}};
        options.Directory = Dir.Path.string();
        return options;
    }

    TestDirectory Dir;
    ScreenImage Intro, Form, Closing;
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

} // namespace
