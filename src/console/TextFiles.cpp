// Buffered text files and the run-time error report. As in a DOS program
// built with I/O checks, a failed operation leaves its error number pending,
// the operations after it do nothing, and the next check ends the program.
#include "console/Console.h"
#include "console/CoreState.h"
#include "console/Machine.h"

#include <cstdio>

namespace {

int PendingError = 0;

void Fail(int error) {
    if (PendingError == 0) {
        PendingError = error;
    }
}

void HandOver(TextFile& file) {
    if (file.Used > 0) {
        int error = MachineWriteFile(file.Handle, file.Buffer, file.Used);
        file.Used = 0;
        Fail(error);
    }
}

void PutByte(TextFile& file, Byte byte) {
    file.Buffer[file.Used++] = byte;
    if (file.Used == TextFileBufferSize) {
        HandOver(file);
    }
}

} // namespace

void RewriteFile(TextFile& file, const char* name) {
    if (PendingError != 0) {
        return;
    }
    file.Used = 0;
    int handle = MachineCreateFile(name);
    if (handle < 0) {
        Fail(-handle);
        return;
    }
    file.Handle = handle;
}

void WriteChars(TextFile& file, std::string_view chars) {
    for (char c : chars) {
        if (PendingError != 0) {
            return;
        }
        PutByte(file, static_cast<Byte>(c));
    }
}

void WriteText(TextFile& file, const Text& text) {
    WriteChars(file, TextView(text));
}

void WriteLineEnd(TextFile& file) {
    WriteChars(file, "\r\n");
}

void CloseFile(TextFile& file) {
    if (PendingError != 0) {
        return;
    }
    HandOver(file);
    // The close always closes; its own refusal outranks the buffer's.
    int closeError = MachineCloseFile(file.Handle);
    file.Handle = -1;
    if (closeError != 0) {
        PendingError = closeError;
    }
}

void CheckIo(Word segment, Word offset) {
    if (PendingError == 0) {
        return;
    }
    // Bringing the display up to date reads the keyboard too: a break that
    // turns up meanwhile still ends the program with 255 instead of a report.
    MachinePresent();
    ActOnBreak();
    char report[40];
    int length = std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\r\n",
                               PendingError, segment, offset);
    MachineWriteStdout(report, length);
    MachineExit(PendingError);
}

void ResetFileState() {
    PendingError = 0;
}
