#include "console/terminal/KeyboardModes.h"

#include <cstring>

namespace {

// DECRQM's number for the keypad's mode (DECNKM): set is application mode.
constexpr int KeypadModeNumber = 66;
constexpr int ModeSet = 1;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// The numeric keypad mode gives what a PC's keypad gives: its digits with
// NumLock on, the cursor keys' own sequences without. Application mode only
// where the numeric one loses a key: tmux sends keypad Enter as Ctrl+J,
// mlterm sends nothing for keypad Delete, st sends ESC [ 4 h and ESC [ P
// (its editing controls) for keypad Insert and Delete. There the keypad's
// keys come as ESC O p to ESC O y with NumLock off, which the decoder reads
// as the cursor keys, and as the digits themselves with it on.
KeyboardModes ChooseKeyboardModes(const char* term) {
    KeyboardModes keyboard;
    if (term != nullptr) {
        keyboard.ApplicationKeypad = StartsWith(term, "tmux") || StartsWith(term, "screen") ||
                                     StartsWith(term, "mlterm") || std::strcmp(term, "st") == 0 ||
                                     StartsWith(term, "st-");
        keyboard.AskQuestions = std::strcmp(term, "linux") != 0;
    }
    return keyboard;
}

void AppendKeyboardStartModes(OutputBuffer& out, const KeyboardModes& keyboard) {
    if (keyboard.AskQuestions) {
        AppendBytes(out, "\x1b[?66$p\x1b[?u");
    }
    AppendBytes(out, keyboard.ApplicationKeypad ? "\x1b=" : "\x1b>");
}

AnswerEffect HearKeyboardAnswer(KeyboardModes& keyboard, const DecodedKey& answer) {
    AnswerEffect effect;
    if (answer.What != DecodedKey::Answer) {
        return effect;
    }
    if (answer.Answered == AnswerKind::KeyboardFlags && !keyboard.EnhancementPushed) {
        // Flag 1, disambiguate: Esc, Alt and Ctrl with keys, and the keypad's
        // keys, come as CSI ... u.
        effect.Reply = "\x1b[>1u";
        keyboard.EnhancementPushed = true;
        effect.EndModesChanged = true;
    } else if (answer.Answered == AnswerKind::ModeReport && answer.NumberCount >= 2 &&
               answer.Numbers[0] == KeypadModeNumber) {
        bool found = answer.Numbers[1] == ModeSet;
        effect.EndModesChanged = found != keyboard.KeypadFoundApplication;
        keyboard.KeypadFoundApplication = found;
    }
    return effect;
}

void AppendKeyboardEndModes(OutputBuffer& out, const KeyboardModes& keyboard) {
    AppendBytes(out, keyboard.KeypadFoundApplication ? "\x1b=" : "\x1b>");
    if (keyboard.EnhancementPushed) {
        AppendBytes(out, "\x1b[<u");
    }
}
