#include "console/terminal/OutputStream.h"

#include "console/Machine.h"
#include "console/terminal/TerminalWait.h"
#include "console/terminal/Tty.h"

#include <cstring>

OutputBuffer TerminalOutput;
LinkPace TerminalPace;

namespace {

// On the way out, how long the terminal may take no output before the rest
// is given up: an ending signal or break acts within this.
constexpr std::int64_t EndingPatienceNs = 50000000;

// Room for the replies and bells that come while a batch is being written:
// a few answers' worth, and one bell for a full key queue.
constexpr int AsideCapacity = 256;

struct StreamState {
    // A batch is going out: asides wait for its end.
    bool Writing = false;
    // A write was given up part way: the terminal may stand in the middle
    // of a sequence, and what it shows is not known.
    bool SequenceOpen = false;
    bool PictureUnknown = false;
    bool Ending = false;
    std::int64_t Deadline = Forever;
    char Asides[AsideCapacity];
    int AsideLength = 0;
};

StreamState Stream;

// Output is given up rather than waited for: the program is to end or stop;
// on the way out, once the terminal has taken nothing for too long.
bool OutputNotWorthWaitingFor() {
    if (Stream.Ending) {
        return MachineNow() >= Stream.Deadline;
    }
    return WaitsCutShort();
}

// `bytes` as fast as the terminal takes them.
void WriteAsTaken(std::string_view bytes) {
    if (Stream.SequenceOpen && !bytes.empty()) {
        // CAN ends whatever sequence the cut left open.
        if (WriteTerminalSome("\x18") == 0) {
            return;
        }
        Stream.SequenceOpen = false;
    }
    while (!bytes.empty() && !TerminalLost()) {
        std::size_t taken = WriteTerminalSome(bytes);
        bytes.remove_prefix(taken);
        if (bytes.empty()) {
            break;
        }
        if (taken > 0 && Stream.Ending) {
            Stream.Deadline = MachineNow() + EndingPatienceNs;
        }
        if (OutputNotWorthWaitingFor()) {
            Stream.SequenceOpen = true;
            Stream.PictureUnknown = true;
            break;
        }
        WaitForTerminal(Stream.Ending ? Stream.Deadline : Forever, WaitFor::Room);
    }
}

void WriteAsides() {
    while (Stream.AsideLength > 0) {
        char bytes[AsideCapacity];
        int length = Stream.AsideLength;
        std::memcpy(bytes, Stream.Asides, std::size_t(length));
        Stream.AsideLength = 0;
        NoteBatchWritten(TerminalPace, length, -1, -1, MachineNow());
        WriteAsTaken({bytes, std::size_t(length)});
    }
}

} // namespace

void WriteBatch(int leadingEnd, int trailingEnd) {
    NoteBatchWritten(TerminalPace, TerminalOutput.Length, leadingEnd, trailingEnd, MachineNow());
    Stream.Writing = true;
    WriteAsTaken(OutputView(TerminalOutput));
    ClearOutput(TerminalOutput);
    WriteAsides();
    Stream.Writing = false;
}

void FlushOutput() {
    WriteBatch(-1, -1);
}

int AppendQuestion() {
    AppendBytes(TerminalOutput, StatusQuestion);
    return TerminalOutput.Length;
}

void SendAside(std::string_view bytes) {
    std::size_t room = std::size_t(AsideCapacity - Stream.AsideLength);
    if (bytes.size() > room) {
        // Only bells come more than once (each reply answers a question
        // asked once): one that finds no room rings with those waiting.
        return;
    }
    std::memcpy(Stream.Asides + Stream.AsideLength, bytes.data(), bytes.size());
    Stream.AsideLength += int(bytes.size());
    if (!Stream.Writing) {
        Stream.Writing = true;
        WriteAsides();
        Stream.Writing = false;
    }
}

void NoteTerminalAnswer(AnswerKind kind, std::int64_t arrival) {
    if (kind == AnswerKind::Status) {
        NoteStatusAnswer(TerminalPace, arrival);
    }
}

void AwaitLastAnswers() {
    std::int64_t end = LastAnswerDeadline(TerminalPace, MachineNow());
    while (AnswersOutstanding(TerminalPace) && !WaitsCutShort() && MachineNow() < end) {
        WaitForTerminal(end, WaitFor::Answers);
    }
}

void BeginEnding() {
    Stream.Ending = true;
    Stream.Deadline = MachineNow() + EndingPatienceNs;
}

void EndEnding() {
    Stream.Ending = false;
    Stream.Deadline = Forever;
}

bool TakeOutputCut() {
    bool cut = Stream.PictureUnknown;
    Stream.PictureUnknown = false;
    return cut;
}
