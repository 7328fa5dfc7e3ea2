#include "input/LineEditor.h"

#include "console/Console.h"

bool FieldAccepted = false;
bool FieldEscaped = false;

// Placeholder until the editor is written: takes keys up to Enter or Esc.
Text EditField(const Text& initial, int, int, int) {
    FieldAccepted = false;
    FieldEscaped = false;
    Text text;
    for (;;) {
        WaitForKey();
        Byte code = NextKeyCode();
        if (code == 13) {
            FieldAccepted = true;
            return text;
        }
        if (code == 27) {
            FieldEscaped = true;
            return initial;
        }
        AppendChar(text, code);
    }
}

Text StripNuls(const Text& text) { return text; }
