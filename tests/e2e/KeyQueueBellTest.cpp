// A full key queue refuses the keys that find no room with one beep for the
// lot, and beeps again only once there has been room and it is full again:
// the BEL bytes the program writes to its terminal, counted, for keys typed
// ahead far past the queue during the title's fade-in and again during the
// closing fades, with the terminal reading its output at once or busy
// (taking none) while the first lot comes. Nothing typed that found room is
// lost: the handle typed between the two lots is in korvid.app.
#include "console/MachineState.h"
#include "e2e/ExpectedApplicationFile.h"
#include "e2e/OwnTerminal.h"
#include "e2e/TestDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// Up: a key the title takes and a field ignores, without a beep of its own.
std::string Ups(int count) {
    std::string keys;
    for (int i = 0; i < count; ++i) {
        keys += "\x1b[A";
    }
    return keys;
}

// The BELs outside any control sequence, and whether one stood inside one.
struct Bells {
    int Count = 0;
    bool InsideASequence = false;
};

Bells BellsIn(const std::string& output) {
    Bells bells;
    // An OSC string (the palette's questions and sets) ends with a BEL of
    // its own, which is no beep.
    enum { Ground, Escape, Csi, Osc } state = Ground;
    for (char c : output) {
        if (state == Osc) {
            state = c == '\a' || c == '\x1b' ? Ground : Osc;
        } else if (c == '\a') {
            bells.InsideASequence = bells.InsideASequence || state != Ground;
            bells.Count += state == Ground ? 1 : 0;
        } else if (state == Ground) {
            state = c == '\x1b' ? Escape : Ground;
        } else if (state == Escape) {
            state = c == '[' ? Csi : c == ']' ? Osc : Ground;
        } else if (c >= 0x40 && c <= 0x7e) {
            state = Ground;
        }
    }
    return bells;
}

// The handle field's cells as tmux shows the output so far.
std::string HandleShown(const OwnTerminal& terminal, std::size_t length) {
    SeenScreen shown = ShownByTmux(terminal.Seen());
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += shown[std::size_t(FormPlaces[0].Row - 1)][std::size_t(FormPlaces[0].Column - 1) + i]
                    .Glyph;
    }
    return text;
}

bool AwaitAllRead(const OwnTerminal& terminal) {
    return terminal.AwaitOutput([&](const std::string&) { return terminal.Unread() == 0; }, 20s);
}

class FullKeyQueue : public ::testing::TestWithParam<bool> {};

TEST_P(FullKeyQueue, BeepsOnceForTheLotAndAgainOnceFullAgain) {
    const bool busy = GetParam();
    TestDirectory dir;
    OwnTerminal terminal({.AnswerDelay = 0ms, .Directory = dir.Path.string()});
    ASSERT_GT(terminal.Pid, 0);
    constexpr int Over = 300;

    // The first lot while the title fades in.
    ASSERT_TRUE(terminal.AwaitOutput([](const std::string& seen) {
        return seen.find("Couriers App Gen") != std::string::npos;
    })) << terminal.Seen();
    if (busy) {
        // Until the program can write no more: what waits for the terminal
        // has stopped growing.
        terminal.Busy = true;
        int waiting = -1;
        ASSERT_TRUE(terminal.AwaitOutput(
            [&](const std::string&) {
                int before = waiting;
                std::this_thread::sleep_for(100ms);
                waiting = terminal.Unshown();
                return waiting > 0 && waiting == before;
            },
            5s));
    }
    terminal.Type(Ups(KeyQueueCapacity + Over));
    ASSERT_TRUE(AwaitAllRead(terminal)) << terminal.Unread() << " bytes not read";
    std::this_thread::sleep_for(busy ? 300ms : 100ms);
    terminal.Busy = false;
    ASSERT_TRUE(terminal.AwaitOutput([](const std::string& seen) {
        return seen.find("HaNDLe") != std::string::npos;
    })) << "no form";
    std::this_thread::sleep_for(100ms);
    std::string firstLot = terminal.Seen();
    EXPECT_EQ(BellsIn(firstLot).Count, 1) << "for " << Over << " keys refused";

    // Room again: once the queued keys are done, the Q is in the field.
    terminal.Type("Q");
    ASSERT_TRUE(terminal.AwaitOutput(
        [&](const std::string&) {
            std::this_thread::sleep_for(200ms);
            return HandleShown(terminal, 2) == "Q ";
        },
        30s))
        << "the Q not shown after the keys before it";
    EXPECT_EQ(BellsIn(terminal.Seen()).Count, 1) << "a key that found room beeped";

    // The second lot behind the rest of the form, during the closing fades.
    terminal.Type("uill" + std::string(std::size(FormPlaces), '\r') + Ups(KeyQueueCapacity + 2000));
    EXPECT_EQ(terminal.StatusWithin(30s), 0);
    std::this_thread::sleep_for(100ms);
    Bells bells = BellsIn(terminal.Seen());
    EXPECT_EQ(bells.Count, 2);
    EXPECT_FALSE(bells.InsideASequence) << "a BEL written into a control sequence";
    std::vector<std::string> answers(std::size(FormPlaces));
    answers[0] = "Quill";
    EXPECT_EQ(dir.Read("korvid.app"), ExpectedApplicationFile(answers));
}

INSTANTIATE_TEST_SUITE_P(TerminalReading, FullKeyQueue, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "BusyWhileTheFirstLotComes"
                                                           : "AtOnce");
                         });

} // namespace
