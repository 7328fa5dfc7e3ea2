// A test that needs a program this machine lacks is skipped, naming the
// Debian package to install (`make test` installs them all).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

// "" when `program` can be run: a path as it stands, a name on PATH or in
// the sbin directories a user's PATH may leave out; else what to install.
inline std::string MissingProgram(const std::string& program, const std::string& package) {
    if (program.find('/') != std::string::npos) {
        if (access(program.c_str(), X_OK) == 0) {
            return "";
        }
    } else {
        const char* path = std::getenv("PATH");
        std::istringstream directories(std::string(path != nullptr ? path : "") +
                                       ":/usr/sbin:/sbin");
        for (std::string directory; std::getline(directories, directory, ':');) {
            if (!directory.empty() && access((directory + "/" + program).c_str(), X_OK) == 0) {
                return "";
            }
        }
    }
    return program + " not found: install " + package;
}

#define SKIP_WITHOUT_PROGRAM(program, package)                                                     \
    if (std::string missing = MissingProgram(program, package); !missing.empty()) {                \
        GTEST_SKIP() << missing;                                                                   \
    }
