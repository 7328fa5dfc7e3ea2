// keyecho: runs the console on the terminal and shows the codes of each key
// it gets, one key a line: "#3: 0 72" for Up, the third key. q ends it with
// status 0; the break key ends it with 255.
#include "console/Console.h"

#include <cstdio>

namespace {

void PutText(const char* text) {
    for (; *text != '\0'; ++text) {
        PutChar(static_cast<Byte>(*text));
    }
}

} // namespace

int main() {
    StartConsole();
    PutText("keyecho: the codes of each key, q ends\r\n");
    for (int number = 1;; ++number) {
        WaitForKey();
        Byte code = NextKeyCode();
        if (code == 'q') {
            ExitProgram(0);
        }
        char line[32];
        if (code == 0) {
            Byte scan = NextKeyCode();
            std::snprintf(line, sizeof line, "#%d: 0 %d\r\n", number, scan);
        } else {
            std::snprintf(line, sizeof line, "#%d: %d\r\n", number, code);
        }
        PutText(line);
    }
}
