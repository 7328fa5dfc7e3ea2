// Standard output, where the run-time error report goes. When that is the
// terminal the program runs in, the report appears where the emulated cursor
// stands, and the emulated screen takes it too.
#include "console/Console.h"
#include "console/Machine.h"
#include "console/MachineState.h"
#include "console/terminal/TerminalMachine.h"
#include "console/terminal/Tty.h"

#include <cerrno>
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
    bool onTerminal = StdoutIsTerminal && !TerminalLost();
    if (onTerminal && ScreenFits()) {
        // The report starts where the emulated cursor is.
        ComposeFrame();
        AppendCursorMove(TerminalOutput, ShownPicture.Cursor, CursorColumn(), CursorRow());
        FlushOutput();
    }
    WriteStdout(bytes, count);
    if (onTerminal) {
        // The emulated screen takes the report too, so the picture left at
        // the end holds it and the cursor stands after it. The terminal may
        // have scrolled otherwise than the screen: paint it all again.
        for (int i = 0; i < count; ++i) {
            WriteConsoleChar(Byte(bytes[i]));
        }
        if (ScreenFits()) {
            DrawClear(ShownPicture, TerminalOutput);
        }
    }
}
