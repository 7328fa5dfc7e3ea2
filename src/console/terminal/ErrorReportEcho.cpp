// Standard output, where the run-time error report goes. When that is the
// terminal the program runs in, the report is text on the emulated screen:
// written where the emulated cursor stands, as a DOS program's would be, and
// shown with the rest of the screen, so that the terminal and the screen
// never part (the report's line feed on row 25 scrolls the screen, not a
// terminal taller than 25 rows).
#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/OutputStream.h"
#include "console/terminal/ScreenOnTerminal.h"
#include "console/terminal/Tty.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace {

void WriteStdout(const char* bytes, int count) {
    for (int written = 0; written < count;) {
        ssize_t result = write(1, bytes + written, std::size_t(count - written));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            break;
        }
        written += int(result);
    }
}

} // namespace

void MachineWriteStdout(const char* bytes, int count) {
    if (TerminalLost() || !IsThisTerminal(1)) {
        WriteStdout(bytes, count);
        return;
    }
    if (!ScreenFits()) {
        // Below the notice, through the one way to the terminal.
        AppendBytes(TerminalOutput, std::string_view(bytes, std::size_t(count)));
        FlushOutput();
        return;
    }
    for (int i = 0; i < count; ++i) {
        WriteConsoleChar(Byte(bytes[i]));
    }
    PresentWhole();
}
