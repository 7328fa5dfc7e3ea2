// A fresh directory under the system's temporary directory for one test,
// removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

struct TestDirectory {
    std::filesystem::path Path;

    TestDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvid-e2e-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        Path = pattern;
    }
    ~TestDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    std::string File(const std::string& name) const { return (Path / name).string(); }
    bool Has(const std::string& name) const { return std::filesystem::exists(Path / name); }
    // The file's whole content, "" when it is not there.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path / name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
};
