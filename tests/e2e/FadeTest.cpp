// The fades as a person sees them: the title's colours come up dimmed
// through the fade-in and end on the VGA's exact colours, and a run whose
// keys are all typed ahead lasts as long as its fades.
#include "e2e/ScreenCapture.h"
#include "e2e/TestDirectory.h"
#include "e2e/TmuxSession.h"
#include "picture/PictureFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

const std::string Binary = KORVID_BINARY;

bool IsVgaColour(const Rgb& colour) {
    for (const Rgb& vga : VgaColours) {
        if (colour == vga) {
            return true;
        }
    }
    return false;
}

int Brightness(const Rgb& colour) {
    return colour.R + colour.G + colour.B;
}

// Each component at most the target's, and not all there yet.
bool DimmerThan(const Rgb& seen, const Rgb& target) {
    return !seen.IsDefault() && seen.R <= target.R && seen.G <= target.G && seen.B <= target.B &&
           Brightness(seen) < Brightness(target);
}

TEST(Fades, TitleComesUpDimmedAndEndsOnTheVgaColours) {
    TestDirectory dir;
    TmuxOptions options;
    options.Environment = {{"COLORTERM", "truecolor"}};
    options.Directory = dir.Path.string();
    TmuxSession session(Binary, options);

    const ScreenImage intro = LoadPicture(std::string(KORVID_PICTURES_DIR) + "/intro.pic");
    // The first cell of the credit line, a letter in a blue.
    const Rgb target = VgaColours[intro.Bytes[1] & 0x0F];
    ASSERT_GT(Brightness(target), 0);

    std::set<int> dimmedSteps;
    bool reachedTarget = session.WaitFor(
        [&](const std::string&) {
            SeenScreen seen = ParseCapture(session.ScreenWithColours());
            const SeenCell& cell = seen[0][0];
            if (cell.Glyph != "A") {
                return false;
            }
            if (DimmerThan(cell.Fore, target) && Brightness(cell.Fore) > 0) {
                dimmedSteps.insert(Brightness(cell.Fore));
            }
            return cell.Fore == target;
        },
        10s);
    ASSERT_TRUE(reachedTarget) << session.ScreenWithColours();
    EXPECT_GE(dimmedSteps.size(), 2u) << "the fade-in was not seen on its way up";

    // Brighter components arrive later; once the fade is over, every letter
    // of the title shows a VGA colour.
    std::string stray;
    bool exact = session.WaitFor(
        [&](const std::string&) {
            SeenScreen seen = ParseCapture(session.ScreenWithColours());
            stray.clear();
            for (int row = 0; row < ScreenRows && stray.empty(); ++row) {
                for (int column = 0; column < ScreenColumns; ++column) {
                    const SeenCell& cell = seen[row][column];
                    if (cell.Glyph != " " && !IsVgaColour(cell.Fore)) {
                        stray = "row " + std::to_string(row + 1) + " column " +
                                std::to_string(column + 1) + ": " + Describe(cell.Fore);
                        break;
                    }
                }
            }
            return stray.empty();
        },
        3s);
    EXPECT_TRUE(exact) << stray;
    session.SendBytes("\x1c"); // the break key
    ASSERT_TRUE(session.WaitForExit(10s));
    EXPECT_EQ(session.ExitStatus(), 255);
}

TEST(Fades, ATypedAheadRunLastsAsLongAsItsFades) {
    TestDirectory dir;
    TmuxOptions options;
    options.Directory = dir.Path.string();
    // bash's time: wall clock, user and system seconds of the program alone.
    TmuxSession session("stty -g > before; bash -c 'TIMEFORMAT=\"%R %U %S\"; time " +
                            ShellQuote(Binary) + " 2>/dev/null' 2> times",
                        options);
    std::string tty = session.Query("#{pane_tty}");
    ASSERT_TRUE(session.WaitFor([&](const std::string&) {
        std::string before = dir.Read("before");
        return !before.empty() && RunProcess({"stty", "-F", tty, "-g"}).Output != before;
    })) << "the program never took the terminal";
    // Any key for the title, then every field left empty.
    session.SendBytes(" " + std::string(27, '\r'));
    ASSERT_TRUE(session.WaitForExit(30s));
    ASSERT_EQ(session.ExitStatus(), 0);

    std::istringstream times(dir.Read("times"));
    double wall = 0, user = 0, system = 0;
    ASSERT_TRUE(times >> wall >> user >> system) << dir.Read("times");
    // Three pairs of fades, 64 + 66 frames each, at 70.087 frames a second.
    const double fades = 3 * 130 / 70.0866;
    EXPECT_NEAR(wall, fades, fades * 0.03);
    // The waits sleep: the processor is hardly used.
    EXPECT_LT(user + system, wall * 0.05) << "user " << user << " system " << system;
}

} // namespace
