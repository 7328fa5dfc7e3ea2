// The terminal's character set as a run meets it, on a pseudo-terminal read
// by a model of the terminal: an xterm-like terminal in an ISO-8859-1
// locale (the locale made with localedef, and one the system does not
// have), and a terminal that turns out to be SyncTERM by its answer to the
// device attributes question.
#include "e2e/DoorLauncher.h"
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/ProgramPane.h"
#include "e2e/TestDirectory.h"
#include "unit/console/terminal/Cp437Reference.h"
#include "unit/console/terminal/ModelTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

const std::string Binary = KORVID_BINARY;

const std::vector<char32_t>& Reference() {
    static const std::vector<char32_t> glyphs = ReadCp437Reference(KORVID_CP437_GLYPHS);
    return glyphs;
}

int AnsiNumber(int colour) {
    return (colour & 0b1010) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

// What the terminal shows against the picture: each cell's colours, and its
// glyph where the terminal has that glyph (`has`); elsewhere some glyph of
// its own, never an unknown byte. "" when all agree.
std::string Differences(const ModelTerminal& model, const ScreenImage& picture,
                        const std::function<bool(char32_t)>& has) {
    std::string report;
    int count = 0;
    for (int index = 0; index < ScreenCells; ++index) {
        Byte code = picture.Bytes[index * 2];
        Byte attribute = picture.Bytes[index * 2 + 1];
        const ModelCell& cell = model.Cells[std::size_t(index)];
        char32_t glyph = Reference()[code];
        std::string back = "ansi:" + std::to_string(AnsiNumber((attribute >> 4) & 7));
        std::string fore = "ansi:" + std::to_string(AnsiNumber(attribute & 15));
        bool blank = glyph == U' ';
        bool glyphRight = has(glyph) ? cell.Glyph == ReferenceUtf8(glyph)
                                     : (cell.Glyph != " " && cell.Glyph != "?");
        bool same =
            glyphRight && cell.Pen.Background == back && (blank || cell.Pen.Foreground == fore);
        if (!same && ++count <= 3) {
            report += "column " + std::to_string(index % 80 + 1) + ", row " +
                      std::to_string(index / 80 + 1) + ": \"" + cell.Glyph + "\" " +
                      cell.Pen.Foreground + " on " + cell.Pen.Background + ", picture \"" +
                      ReferenceUtf8(glyph) + "\" " + fore + " on " + back + "\n";
        }
    }
    return count > 3 ? report + std::to_string(count - 3) + " more\n" : report;
}

struct ModelRun {
    TestDirectory Dir;
    std::unique_ptr<PtyProcess> Process;
    ModelTerminal Model;
    std::size_t Fed = 0;

    void Start(std::vector<std::string> environment) {
        LaunchSetup setup;
        setup.Arguments = {Binary};
        setup.Environment = std::move(environment);
        setup.Directory = Dir.Path.string();
        Process = std::make_unique<PtyProcess>(setup);
    }
    void Take() {
        Model.FeedPiece(std::string_view(Process->Output).substr(Fed));
        Fed = Process->Output.size();
    }
    std::string AwaitPicture(const char* name, const std::function<bool(char32_t)>& has) {
        ScreenImage picture = LoadProgramPicture(name);
        std::string differences;
        Process->WaitFor(
            [&] {
                Take();
                differences = Differences(Model, picture, has);
                return differences.empty();
            },
            20s);
        return differences;
    }
};

// An ISO-8859-1 locale of the test's own, as localedef makes it; "" when it
// cannot be made here.
std::string MakeLatin1Locale(const TestDirectory& dir) {
    std::string command =
        "localedef -i en_US -f ISO-8859-1 " + dir.File("en_US.ISO-8859-1") + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? dir.File("") : "";
}

bool InLatin1(char32_t c) {
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF);
}

// The single box lines the DEC special graphics set draws.
bool InLatin1OrDecLines(char32_t c) {
    return InLatin1(c) || std::u32string_view(U"─│┌┐└┘├┤┬┴┼").find(c) != std::u32string_view::npos;
}

class Latin1Test : public ::testing::TestWithParam<bool> {};

// In an ISO-8859-1 locale, as `LANG=en_US.ISO-8859-1 xterm +u8` has it:
// not one byte of 0x80-0x9F; the glyphs the set has as its bytes, the form's
// lines through the DEC set, the rest as something the terminal shows; a
// letter typed in the set (e acute, 0xE9) written as code page 437's 0x82.
// Whether the system has the locale (LOCPATH) or only its name says it.
TEST_P(Latin1Test, NoC1ByteAndTheLinesThroughTheDecSet) {
    ModelRun run;
    std::vector<std::string> environment = {"TERM=xterm", "LANG=en_US.ISO-8859-1",
                                            "PATH=/usr/bin:/bin"};
    if (GetParam()) {
        std::string locales = MakeLatin1Locale(run.Dir);
        if (locales.empty()) {
            GTEST_SKIP() << "localedef cannot make en_US.ISO-8859-1 here (Debian's locales)";
        }
        environment.push_back("LOCPATH=" + locales);
    }
    run.Model.ByteGlyphs.assign(256, "");
    for (char32_t c = 0xA0; c <= 0xFF; ++c) {
        run.Model.ByteGlyphs[c] = ReferenceUtf8(c);
    }
    run.Start(environment);
    ASSERT_EQ(run.AwaitPicture("intro.pic", InLatin1), "");
    run.Process->Send(" ");
    ASSERT_EQ(run.AwaitPicture("form.pic", InLatin1OrDecLines), "");
    std::vector<std::string> answers = {"Kestr\xe9l", "kes",        "k@fjord.example.org",
                                        "Night Owls", "Caf\xe9",    "120",
                                        "500",        "yes",        "no",
                                        "no",         "no",         "yes",
                                        "yes",        "no",         "no",
                                        "no",         "yes",        "yes",
                                        "no",         "yes",        "Vole/Night Owls",
                                        "Pike/none",  "Heron/Dusk", "Fast lines.",
                                        "",           "",           "Please."};
    std::string keys;
    for (const std::string& answer : answers) {
        keys += answer + "\r";
    }
    run.Process->Send(keys);
    ASSERT_EQ(run.AwaitPicture("closing.pic", InLatin1), "");
    ASSERT_TRUE(run.Process->WaitForExit(20s));
    run.Take();
    EXPECT_EQ(run.Process->Status, 0);
    for (std::string& answer : answers) {
        std::replace(answer.begin(), answer.end(), '\xe9', '\x82');
    }
    EXPECT_EQ(run.Dir.Read("korvid.app"), ExpectedApplicationFile(answers));
    std::size_t c1 = 0;
    for (char c : run.Process->Output) {
        c1 += Byte(c) >= 0x80 && Byte(c) < 0xA0;
    }
    EXPECT_EQ(c1, 0u);
    EXPECT_EQ(run.Model.UnknownBytes, 0);
    EXPECT_FALSE(run.Model.ShiftedOut) << "the terminal left in the DEC set";
}

INSTANTIATE_TEST_SUITE_P(LocaleMadeOrNamed, Latin1Test, ::testing::Bool());

// A terminal said to be an xterm in a UTF-8 locale that answers the device
// attributes question as CTerm: from then on code page 437, its autowrap off
// for the run, every cell drawn again, and the pictures exact.
TEST(CtermAnswer, TurnsTheRunToCodePage437) {
    ModelRun run;
    run.Model.ByteGlyphs.assign(256, "");
    for (int byte = 0x80; byte < 0x100; ++byte) {
        run.Model.ByteGlyphs[std::size_t(byte)] = ReferenceUtf8(Reference()[std::size_t(byte)]);
    }
    run.Model.WrapAtOnce = true;
    run.Start({"TERM=xterm", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(run.Process->WaitFor(
        [&] { return run.Process->Output.find("\x1b[c") != std::string::npos; }, 10s));
    std::size_t answered = run.Process->Output.size();
    run.Process->Send("\x1b[=67;84;101;114;109;49;46;50;53;52c");
    auto cp437 = [](char32_t) { return true; };
    ASSERT_EQ(run.AwaitPicture("intro.pic", cp437), "");
    EXPECT_NE(run.Process->Output.find("\x1b[?7l", answered), std::string::npos);
    run.Process->Send("\x1c"); // the break key
    ASSERT_TRUE(run.Process->WaitForExit(10s));
    EXPECT_EQ(run.Process->Status, 255);
    EXPECT_NE(run.Process->Output.find("\x1b[?7h", answered), std::string::npos);
}

} // namespace
