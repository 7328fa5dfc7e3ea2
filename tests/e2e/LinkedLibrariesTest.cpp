// The program loads the C library and nothing else: one call into
// libstdc++ (a std::string_view::substr the compiler cannot prove in
// range, which may throw) is enough for the linker to take it in, and with
// it libm and libgcc_s, which took the program's peak memory from 1.3 to
// 3.0 MiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The libraries the dynamic section names, one a line.
std::string NeededLibraries(const std::string& binary) {
    std::string command = "readelf -d '" + binary + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "readelf did not start";
    }
    std::string needed;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        std::size_t open = text.find("(NEEDED)");
        if (open == std::string::npos) {
            continue;
        }
        std::size_t from = text.find('[', open);
        std::size_t to = text.find(']', from);
        if (from != std::string::npos && to != std::string::npos) {
            needed += text.substr(from + 1, to - from - 1) + "\n";
        }
    }
    int status = pclose(pipe);
    return status == 0 ? needed : "readelf failed";
}

TEST(TheProgram, LoadsOnlyTheCLibrary) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitized build loads the sanitizers' libraries";
#endif
    EXPECT_EQ(NeededLibraries(KORVID_BINARY), "libc.so.6\n");
}

} // namespace
