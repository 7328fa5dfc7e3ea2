// A program run on a pseudo-terminal that the harness opens itself: the
// program gets the terminal's slave side as its controlling terminal (a new
// session, TIOCSCTTY), 80 x 25 and already raw, so that keys typed ahead
// arrive as they were written; the harness keeps the master side, writes
// keys to it and reads everything the program shows, stamped with the time
// it arrived. The program is started through bench-spawn, which reports its
// resource use. Where the harness asks for it, the master side also plays
// a terminal that keeps a palette of its own and answers for it (see
// XtermPalette.h) as the program's bytes are read.
#pragma once

#include "XtermPalette.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

std::int64_t NowNs();

// Bytes as one read from the master returned them.
struct OutputChunk {
    std::int64_t Time;
    std::size_t Begin;
    std::size_t End;
};

struct ChildUsage {
    bool Known = false;
    int Status = -1; // as wait4 gives it
    std::int64_t WallNs = 0;
    std::int64_t UserUs = 0;
    std::int64_t SystemUs = 0;
    long MaxRssKb = 0;
};

struct PtyRun {
    pid_t Spawner = -1;
    pid_t Program = -1;
    int Master = -1;
    int Report = -1;
    bool Closed = false;
    bool AnswersPalette = false;
    XtermPalette Palette = StartXtermPalette();
    std::string Bytes;
    std::vector<OutputChunk> Chunks;
    ChildUsage Usage;
};

// `environment` is the program's whole environment; `directory` its
// working directory.
bool StartPtyRun(PtyRun& run, const std::string& program,
                 const std::vector<std::string>& environment, const std::string& directory);
void WriteKeys(PtyRun& run, std::string_view keys);
// Reads what arrives within `timeoutMs`; false once the terminal has closed.
bool ReadOutput(PtyRun& run, int timeoutMs);
// Reads until nothing has come for `quietMs`.
void WaitForQuiet(PtyRun& run, int quietMs);
// Reads to the end, then collects the resource use.
void FinishPtyRun(PtyRun& run);

// Runs a program without a terminal and collects its resource use.
ChildUsage RunPlain(const std::string& program);

// The CPU time a running process has had, from /proc, in ns.
std::int64_t ProcessCpuNs(pid_t pid);
