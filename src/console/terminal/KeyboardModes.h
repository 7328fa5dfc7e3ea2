// The terminal's keyboard for the run: the keypad's mode and the keyboard
// enhancement protocol, asked for at the start, settled by the terminal's
// answers, and given back at the end (bracketed paste, a DEC private mode,
// is with the others in TerminalModes.h).
#pragma once

#include "console/terminal/KeyDecoder.h"
#include "console/terminal/OutputBuffer.h"

#include <string_view>

struct KeyboardModes {
    // The keypad in application mode (ESC =) for the run, else numeric.
    bool ApplicationKeypad = false;
    // The terminal said its keypad was in application mode when the run
    // began.
    bool KeypadFoundApplication = false;
    // The enhancement flags were pushed and are to be popped at the end.
    bool EnhancementPushed = false;
    // The terminal may be asked questions (the Linux console would print
    // the last byte of one it does not know).
    bool AskQuestions = true;
};

// The modes for the terminal that TERM names (null: unknown).
KeyboardModes ChooseKeyboardModes(const char* term);

// Two questions, whose answers come as keys of the kind Answer: which mode
// the keypad is in (asked before it is set), and whether the terminal has
// the keyboard enhancement protocol. Then the keypad mode.
void AppendKeyboardStartModes(OutputBuffer& out, const KeyboardModes& keyboard);

struct AnswerEffect {
    // To send to the terminal at once.
    std::string_view Reply;
    // What AppendKeyboardEndModes sends has changed.
    bool EndModesChanged = false;
};
AnswerEffect HearKeyboardAnswer(KeyboardModes& keyboard, const DecodedKey& answer);

// The keypad's mode as found (numeric unless the
// terminal said otherwise), the enhancement flags popped if pushed.
void AppendKeyboardEndModes(OutputBuffer& out, const KeyboardModes& keyboard);
