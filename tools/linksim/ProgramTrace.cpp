#include "ProgramTrace.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace {

const char* const StraceBinary = "/usr/bin/strace";

// The realtime clock's lead over the monotonic one: strace stamps calls in
// the former, the relay in the latter.
std::int64_t RealtimeLead() {
    timespec real;
    timespec monotonic;
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    return (std::int64_t(real.tv_sec) - std::int64_t(monotonic.tv_sec)) * 1'000'000'000 +
           (real.tv_nsec - monotonic.tv_nsec);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "\x1b\x5b..." as strace -xx writes it, from `at` (its first \); moves
// `at` past it.
std::string DecodeHex(const std::string& line, std::size_t& at) {
    std::string bytes;
    while (at + 3 < line.size() && line[at] == '\\' && line[at + 1] == 'x') {
        int high = HexDigit(line[at + 2]);
        int low = HexDigit(line[at + 3]);
        if (high < 0 || low < 0) {
            break;
        }
        bytes += char(high * 16 + low);
        at += 4;
    }
    return bytes;
}

// 1798172850.632760050 write(3<\x2f...>, "\x1b...", 4827) = 4827
// (after the process's id, which -f puts first).
bool ParseCall(const std::string& line, std::int64_t lead, TracedCall& call) {
    std::size_t stamp = line.find('.');
    std::size_t space = line.rfind(' ', stamp);
    std::size_t start = space == std::string::npos ? 0 : space + 1;
    std::size_t name = line.find(' ', stamp);
    if (stamp == std::string::npos || name == std::string::npos) {
        return false;
    }
    std::int64_t seconds = std::atoll(line.c_str() + start);
    std::int64_t nanoseconds = std::atoll(line.c_str() + stamp + 1);
    call.Time = seconds * 1'000'000'000 + nanoseconds - lead;
    std::string rest = line.substr(name + 1);
    if (rest.rfind("write(", 0) == 0) {
        call.Write = true;
    } else if (rest.rfind("read(", 0) == 0) {
        call.Write = false;
    } else {
        return false;
    }
    std::size_t path = rest.find('<');
    if (path == std::string::npos) {
        return false;
    }
    ++path;
    std::string file = DecodeHex(rest, path);
    if (file.rfind("/dev/pts/", 0) != 0 && file != "/dev/tty") {
        return false;
    }
    std::size_t data = rest.find(", \"", path);
    std::size_t result = rest.rfind(") = ");
    if (data == std::string::npos || result == std::string::npos) {
        return false;
    }
    data += 3;
    call.Bytes = DecodeHex(rest, data);
    long long count = std::atoll(rest.c_str() + result + 4);
    if (count <= 0) {
        return false; // nothing went, or an error (EAGAIN)
    }
    call.Bytes.resize(std::min(call.Bytes.size(), std::size_t(count)));
    return true;
}

} // namespace

bool TraceAvailable() {
    return access(StraceBinary, X_OK) == 0;
}

std::vector<std::string> TracedCommand(const std::string& tracePath, const std::string& program) {
    return {StraceBinary, "-f",          "--seccomp-bpf",
            "-qq",        "-e",          "trace=read,write",
            "-e",         "signal=none", "--timestamps=unix,ns",
            "-y",         "-xx",         "-s",
            "1048576",    "-o",          tracePath,
            program};
}

bool ReadProgramTrace(const std::string& path, std::vector<TracedCall>& calls, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "no trace at " + path;
        return false;
    }
    std::int64_t lead = RealtimeLead();
    std::string line;
    while (std::getline(in, line)) {
        TracedCall call;
        if (ParseCall(line, lead, call)) {
            calls.push_back(std::move(call));
        }
    }
    return true;
}
