// When the program wrote to its terminal and read from it, seen from its
// own side of the link: the program runs under strace, which stamps each
// read and write on the terminal as the program makes it. Only those two
// calls stop the program (strace filters the others out in the kernel),
// and its terminal stays its own, so that it sees the link as it would
// without the trace; a recorder between it and sshd would add a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TracedCall {
    std::int64_t Time; // CLOCK_MONOTONIC, as RelayNow
    bool Write;
    std::string Bytes; // written or read
};

// `program` run under strace, its calls on terminals noted in `tracePath`.
std::vector<std::string> TracedCommand(const std::string& tracePath, const std::string& program);

// The terminal's reads and writes noted in the trace at `path`, in order;
// false (and why in `error`) when it cannot be read.
bool ReadProgramTrace(const std::string& path, std::vector<TracedCall>& calls, std::string& error);

// Whether strace is there.
bool TraceAvailable();
