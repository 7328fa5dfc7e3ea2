// strace shows each call the program makes; a test that traces the program
// is skipped where strace is missing or may not trace (no ptrace in some
// containers).
#pragma once

#include "MissingProgram.h"
#include "e2e/TmuxSession.h"

#include <string>

inline std::string StraceMissing() {
    std::string missing = MissingProgram("strace", "strace");
    if (missing.empty() && RunProcess({"strace", "-qq", "-o", "/dev/null", "true"}).Status != 0) {
        return "strace is there but cannot trace here";
    }
    return missing;
}

#define SKIP_WITHOUT_STRACE()                                                                      \
    if (std::string missing = StraceMissing(); !missing.empty()) {                                 \
        GTEST_SKIP() << missing;                                                                   \
    }
