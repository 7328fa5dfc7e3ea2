// Keys only where they are seen: while the window is smaller than the
// screen, keys typed wait and the run with them; once it is large enough,
// the screen is drawn whole and the run goes on with those keys. The break
// key and the ending signals still act at once.
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/ProgramPane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Answers() {
    std::vector<std::string> answers;
    for (int i = 1; i <= 27; ++i) {
        answers.push_back("a" + std::to_string(i));
    }
    return answers;
}

// The whole run typed at once: the title's key and each answer with Enter.
std::string WholeRun(const std::vector<std::string>& answers) {
    std::string keys = " ";
    for (const std::string& answer : answers) {
        keys += answer + "\r";
    }
    return keys;
}

// The size notice, as much of it as a window of 40 columns shows.
constexpr const char* NoticeStart = "Please make this window";

struct SmallSize {
    const char* Name;
    int Columns;
    int Rows;
};

class TooSmallAWindow : public ::testing::TestWithParam<SmallSize> {};

// A whole run typed into a window too small for it does nothing that can
// not be seen: no field is typed into and no file is written, however long
// it stands; made large enough, the run goes on to the closing picture with
// every key typed.
TEST_P(TooSmallAWindow, HoldsTheKeysUntilTheScreenCanBeSeen) {
    PaneSetup setup;
    setup.Columns = GetParam().Columns;
    setup.Rows = GetParam().Rows;
    setup.PrintsAfterProgram = false;
    ProgramPane pane(setup);
    ASSERT_TRUE(pane.Session.WaitForText(NoticeStart)) << pane.Session.Screen();
    std::vector<std::string> answers = Answers();
    pane.Session.SendBytes(WholeRun(answers));
    // Typed ahead at full speed the run takes about 3 s.
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(std::filesystem::exists(pane.Dir.File("korvid.app")));
    EXPECT_NE(pane.Session.Screen().find(NoticeStart), std::string::npos) << pane.Session.Screen();
    EXPECT_GT(pane.Pid(), 0) << "the run ended blind";

    pane.Session.Resize(80, 25);
    ASSERT_TRUE(pane.Session.WaitForExit(15s)) << pane.Session.Screen();
    EXPECT_EQ(pane.Session.ExitStatus(), 0);
    EXPECT_EQ(pane.Dir.Read("korvid.app"), ExpectedApplicationFile(answers));
    EXPECT_EQ(AwaitPicture(pane.Session, LoadProgramPicture("closing.pic"), 2s), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmallAWindow,
                         ::testing::Values(SmallSize{"narrow", 79, 25}, SmallSize{"short", 80, 24},
                                           SmallSize{"both", 40, 10}),
                         [](const ::testing::TestParamInfo<SmallSize>& info) {
                             return std::string(info.param.Name);
                         });

// Waiting for room, the run still ends on the break key and the ending
// signals, with 255 and no file: a hangup at once, a break at the title's
// key read once the first fades (912 ms out and 942 ms in) have gone by
// unseen, as in a window large enough.
TEST(TooSmallAWindowStill, EndsOnTheBreakKeyAndTheEndingSignals) {
    struct Ending {
        const char* Name;
        int Signal; // 0: the break key, typed
    };
    for (Ending ending :
         {Ending{"the break key", 0}, Ending{"SIGTERM", SIGTERM}, Ending{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(ending.Name);
        PaneSetup setup;
        setup.Columns = 60;
        setup.Rows = 20;
        ProgramPane pane(setup);
        ASSERT_TRUE(pane.Session.WaitForText(NoticeStart)) << pane.Session.Screen();
        pane.Session.SendBytes(WholeRun(Answers()));
        ASSERT_TRUE(pane.Session.WaitFor([&](const std::string&) { return pane.Pid() > 0; }));
        std::this_thread::sleep_for(300ms);
        auto start = std::chrono::steady_clock::now();
        if (ending.Signal == 0) {
            pane.Session.SendBytes("\x1c"); // Ctrl+\, the break key
        } else {
            pane.Signal(ending.Signal);
        }
        ASSERT_TRUE(pane.Session.WaitForExit(5s)) << pane.Session.Screen();
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  ending.Signal == SIGHUP ? 100ms : 1854ms + 200ms);
        EXPECT_EQ(pane.Session.ExitStatus(), 255);
        EXPECT_FALSE(std::filesystem::exists(pane.Dir.File("korvid.app")));
    }
}

} // namespace
