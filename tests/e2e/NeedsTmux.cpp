// The end-to-end tests run the program in tmux: without tmux each is skipped
// before it starts, naming the package, instead of failing at its first
// step. (The few that need no terminal are skipped with them.)
#include "MissingProgram.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SkipWithoutTmux : ::testing::EmptyTestEventListener {
    std::string Missing = MissingProgram("tmux", "tmux");
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!Missing.empty()) {
            GTEST_SKIP() << Missing;
        }
    }
};

const bool Registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipWithoutTmux);
    return true;
}();

} // namespace
