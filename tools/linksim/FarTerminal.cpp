#include "FarTerminal.h"

#include <cstdlib>

namespace {

constexpr std::string_view StatusQuery = "\x1b[5n";
constexpr std::string_view FrameBrackets[] = {"\x1b[?2026h", "\x1b[?2026l"};
constexpr std::string_view CursorStyleQuery = "\x1bP$q q\x1b\\";
// xterm's answer for its default cursor, a blinking block.
constexpr std::string_view CursorStyleAnswer = "\x1bP1$r1 q\x1b\\";
// Longer than any sequence the program sends: a sequence that goes on
// past this is taken as text.
constexpr std::size_t LongestSequence = 64;

// ESC [ ? n $ p: the mode's setting as xterm reports it, set (1) for the
// cursor's visibility, reset (2) for the others it knows.
bool AnswerModeQuery(std::string_view sequence, std::string& replies) {
    if (sequence.size() < 6 || sequence.substr(0, 3) != "\x1b[?" ||
        sequence.substr(sequence.size() - 2) != "$p") {
        return false;
    }
    std::string_view number = sequence.substr(3, sequence.size() - 5);
    if (number.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    int mode = std::atoi(std::string(number).c_str());
    replies += "\x1b[?" + std::string(number) + ";" + (mode == 25 ? "1" : "2") + "$y";
    return true;
}

// A whole sequence: answered, unseen, or seen.
void TakeSequence(const FarTerminal& terminal, std::string_view sequence, TakenIn& taken) {
    if (sequence == StatusQuery) {
        if (terminal.AnswersStatus) {
            ++taken.Queries;
            taken.Replies += StatusAnswer;
        }
        return;
    }
    if (sequence == FrameBrackets[0] || sequence == FrameBrackets[1]) {
        return;
    }
    if (terminal.AnswersModes) {
        if (sequence == CursorStyleQuery) {
            taken.Replies += CursorStyleAnswer;
            return;
        }
        if (AnswerModeQuery(sequence, taken.Replies)) {
            return;
        }
    }
    taken.Visible = true;
}

bool SequenceEnded(std::string_view held) {
    if (held.size() < 2) {
        return false;
    }
    if (held[1] == '[') {
        char last = held.back();
        return held.size() > 2 && last >= 0x40 && last <= 0x7E;
    }
    if (held[1] == 'P') {
        return held.size() > 3 && held.substr(held.size() - 2) == "\x1b\\";
    }
    return true; // ESC and one byte
}

} // namespace

TakenIn TakeIn(FarTerminal& terminal, std::string_view bytes) {
    TakenIn taken;
    for (char byte : bytes) {
        std::string& held = terminal.Held;
        bool inString = held.size() >= 2 && held[1] == 'P';
        if (byte == '\x1b' && !held.empty() && !inString) {
            taken.Visible = true; // a sequence cut short: its bytes show
            held.clear();
        }
        if (held.empty() && byte != '\x1b') {
            taken.Visible = true;
            continue;
        }
        held += byte;
        if (SequenceEnded(held)) {
            TakeSequence(terminal, held, taken);
            held.clear();
        } else if (held.size() > LongestSequence) {
            taken.Visible = true;
            held.clear();
        }
    }
    return taken;
}

bool ShowsLetter(std::string_view bytes, char letter) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b') {
            ++i;
            if (i < bytes.size() && bytes[i] == '[') {
                ++i;
                while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) {
                    ++i;
                }
            }
            continue;
        }
        if (bytes[i] == letter) {
            return true;
        }
    }
    return false;
}
