// The end-to-end tests run the program in tmux: without tmux each is skipped
// before it starts, naming the package, instead of failing at its first
// step. The suites that run it with no terminal at all still run.
#include "MissingProgram.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const std::set<std::string> SuitesWithoutATerminal = {"CommandLine", "NoTerminal"};

struct SkipWithoutTmux : ::testing::EmptyTestEventListener {
    std::string Missing = MissingProgram("tmux", "tmux");
    void OnTestStart(const ::testing::TestInfo& test) override {
        if (!Missing.empty() && SuitesWithoutATerminal.count(test.test_suite_name()) == 0) {
            GTEST_SKIP() << Missing;
        }
    }
};

const bool Registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipWithoutTmux);
    return true;
}();

} // namespace
