// Linked into the program for the benchmarks only, with a console that has
// no event hooks of its own: every heap allocation is counted (malloc and
// its kin, which operator new goes through), start-up is told apart from the
// run by the machine's start, keys are counted as NextKeyCode is called, and
// the timing of the fades and of the frames is logged around the machine's
// palette bursts and frames (each's start and end) and at each cursor shape.
// At exit the counts and the log go to the file named by KORVID_BENCH_REPORT.
#include "console/EventHooks.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

enum EventKind {
    EventBurst = 1,
    EventShape = 2,
    EventBurstStart = 3,
    EventPresentStart = 4,
    EventPresent = 5
};

struct Event {
    std::int64_t Time;
    int Kind;
    int Value;
};

constexpr int EventCapacity = 4096;

struct Counts {
    bool Started = false;
    long StartupAllocations = 0;
    long RunAllocations = 0;
    long RunBytes = 0;
    long Keys = 0;
    int EventCount = 0;
    Event Events[EventCapacity];
};

Counts Tally;

std::int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void CountAllocation(std::size_t size) {
    if (Tally.Started) {
        ++Tally.RunAllocations;
        Tally.RunBytes += long(size);
    } else {
        ++Tally.StartupAllocations;
    }
}

void Log(int kind, int value) {
    if (Tally.EventCount < EventCapacity) {
        Tally.Events[Tally.EventCount++] = {Now(), kind, value};
    }
}

// A line of the report, put together without the heap.
struct ReportLine {
    char Bytes[160];
    int Length = 0;
};

void Add(ReportLine& line, const char* text) {
    while (*text != '\0' && line.Length < int(sizeof line.Bytes)) {
        line.Bytes[line.Length++] = *text++;
    }
}

void Add(ReportLine& line, std::int64_t number) {
    char digits[24];
    int count = 0;
    bool negative = number < 0;
    std::uint64_t value = negative ? std::uint64_t(-number) : std::uint64_t(number);
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (negative) {
        Add(line, "-");
    }
    while (count > 0 && line.Length < int(sizeof line.Bytes)) {
        line.Bytes[line.Length++] = digits[--count];
    }
}

void Emit(int fd, const ReportLine& line) {
    for (int written = 0; written < line.Length;) {
        ssize_t result = write(fd, line.Bytes + written, std::size_t(line.Length - written));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return;
        }
        written += int(result);
    }
}

void EmitCount(int fd, const char* name, std::int64_t value) {
    ReportLine line;
    Add(line, name);
    Add(line, " ");
    Add(line, value);
    Add(line, "\n");
    Emit(fd, line);
}

void WriteReport() {
    const char* path = std::getenv("KORVID_BENCH_REPORT");
    if (path == nullptr || *path == '\0') {
        return;
    }
    // What the report itself might allocate is not the program's.
    long runAllocations = Tally.RunAllocations;
    long runBytes = Tally.RunBytes;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    EmitCount(fd, "startup-allocations", Tally.StartupAllocations);
    EmitCount(fd, "run-allocations", runAllocations);
    EmitCount(fd, "run-allocated-bytes", runBytes);
    EmitCount(fd, "keys", Tally.Keys);
    for (int i = 0; i < Tally.EventCount; ++i) {
        const Event& event = Tally.Events[i];
        ReportLine line;
        const char* names[] = {"",        "burst ", "shape ", "burst-start ", "present-start ",
                               "present "};
        Add(line, names[event.Kind]);
        Add(line, event.Time);
        Add(line, " ");
        Add(line, std::int64_t(event.Value));
        Add(line, "\n");
        Emit(fd, line);
    }
    close(fd);
}

// Written when the program exits through exit(), as it always does when it
// ends with a status of its own.
struct ReportAtExit {
    ReportAtExit() = default;
    ReportAtExit(const ReportAtExit&) = delete;
    ReportAtExit& operator=(const ReportAtExit&) = delete;
    ~ReportAtExit() { WriteReport(); }
};

ReportAtExit Reporter;

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    CountAllocation(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    CountAllocation(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    CountAllocation(size);
    return __libc_realloc(block, size);
}

void free(void* block) {
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
    CountAllocation(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    CountAllocation(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    CountAllocation(size);
    void* result = __libc_memalign(alignment, size);
    if (result == nullptr) {
        return ENOMEM;
    }
    *block = result;
    return 0;
}
}

void NoteMachineStarted() {
    Tally.Started = true;
}

void NoteKeyCodeTaken() {
    ++Tally.Keys;
}

void NoteCursorShape(Word shape) {
    Log(EventShape, shape);
}

void NotePaletteBurstStart() {
    Log(EventBurstStart, 0);
}

void NotePaletteBurstEnd() {
    Log(EventBurst, 0);
}

void NotePresentStart() {
    Log(EventPresentStart, 0);
}

void NotePresentEnd() {
    Log(EventPresent, 0);
}
