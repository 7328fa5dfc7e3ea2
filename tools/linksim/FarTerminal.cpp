#include "FarTerminal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view StatusQuery = "\x1b[5n";
constexpr std::string_view FrameBrackets[] = {"\x1b[?2026h", "\x1b[?2026l"};
constexpr std::string_view CursorStyleQuery = "\x1bP$q q\x1b\\";
// xterm's answer for its default cursor, a blinking block.
constexpr std::string_view CursorStyleAnswer = "\x1bP1$r1 q\x1b\\";
// Longer than any sequence the program sends: a sequence that goes on
// past this is taken as text. A string (OSC, DCS) may carry all 16 palette
// entries.
constexpr std::size_t LongestSequence = 64;
constexpr std::size_t LongestString = 512;
constexpr std::string_view PaletteIntroducer = "\x1b]4;";

bool IsString(std::string_view held) {
    return held.size() >= 2 && (held[1] == 'P' || held[1] == ']');
}

int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// A component of 1 to 4 hex digits; `scaled` as in rgb:, where "f" is full,
// else left-aligned as in #rrggbb, where "f" is 0xf000.
bool ParseComponent(std::string_view digits, bool scaled, unsigned& value) {
    if (digits.empty() || digits.size() > 4) {
        return false;
    }
    unsigned read = 0;
    for (char c : digits) {
        int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        read = read * 16 + unsigned(digit);
    }
    unsigned bits = unsigned(digits.size()) * 4;
    value = scaled ? read * 0xFFFFu / ((1u << bits) - 1) : read << (16 - bits);
    return true;
}

// A colour as X parses it: rgb:r/g/b or #rgb in 1 to 4 digits a component.
bool ParseColour(std::string_view text, std::array<unsigned, 3>& colour) {
    if (text.substr(0, 4) == "rgb:") {
        text.remove_prefix(4);
        for (int component = 0; component < 3; ++component) {
            std::size_t slash = component < 2 ? text.find('/') : text.size();
            if (slash == std::string_view::npos ||
                !ParseComponent(text.substr(0, slash), true, colour[std::size_t(component)])) {
                return false;
            }
            text.remove_prefix(std::min(text.size(), slash + 1));
        }
        return true;
    }
    if (text.size() < 4 || text[0] != '#' || (text.size() - 1) % 3 != 0) {
        return false;
    }
    std::size_t width = (text.size() - 1) / 3;
    for (std::size_t component = 0; component < 3; ++component) {
        if (!ParseComponent(text.substr(1 + component * width, width), false, colour[component])) {
            return false;
        }
    }
    return true;
}

// OSC 4 ; n ; colour [; n ; colour ...]: each pair sets entry n, or, with
// the colour "?", asks for it, answered with the question's own ending.
void TakePaletteSequence(FarTerminal& terminal, std::string_view sequence, TakenIn& taken) {
    bool bell = sequence.back() == '\a';
    std::string_view ending = bell ? "\a" : "\x1b\\";
    std::string_view body = sequence.substr(PaletteIntroducer.size());
    body.remove_suffix(bell ? 1 : 2);
    while (!body.empty()) {
        std::size_t semicolon = body.find(';');
        if (semicolon == std::string_view::npos) {
            return;
        }
        int entry = std::atoi(std::string(body.substr(0, semicolon)).c_str());
        body.remove_prefix(semicolon + 1);
        std::size_t end = std::min(body.find(';'), body.size());
        std::string_view text = body.substr(0, end);
        body.remove_prefix(std::min(body.size(), end + 1));
        if (entry < 0 || entry >= 16) {
            continue;
        }
        std::array<unsigned, 3>& colour = terminal.Palette[std::size_t(entry)];
        if (text == "?") {
            char answer[48];
            std::snprintf(answer, sizeof answer, "\x1b]4;%d;rgb:%04x/%04x/%04x", entry, colour[0],
                          colour[1], colour[2]);
            taken.Replies += answer;
            taken.Replies += ending;
        } else if (ParseColour(text, colour)) {
            taken.Visible = true; // what the entry's cells show changes
        }
    }
}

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
void TakeSequence(FarTerminal& terminal, std::string_view sequence, TakenIn& taken) {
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
    if (sequence.substr(0, 2) == "\x1b]") {
        if (terminal.KeepsPalette &&
            sequence.substr(0, PaletteIntroducer.size()) == PaletteIntroducer) {
            TakePaletteSequence(terminal, sequence, taken);
        }
        return; // the other strings, and a palette ignored, show nothing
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
    if (held[1] == ']') {
        return held.back() == '\a' || (held.size() > 3 && held.substr(held.size() - 2) == "\x1b\\");
    }
    return true; // ESC and one byte
}

} // namespace

std::array<std::array<unsigned, 3>, 16> DefaultFarPalette() {
    // xterm's 16 colours, 8 bits a component.
    static constexpr unsigned Colours[16] = {
        0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
        0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    std::array<std::array<unsigned, 3>, 16> palette{};
    for (std::size_t n = 0; n < 16; ++n) {
        for (std::size_t component = 0; component < 3; ++component) {
            palette[n][component] = ((Colours[n] >> (16 - 8 * component)) & 0xFF) * 0x101;
        }
    }
    return palette;
}

TakenIn TakeIn(FarTerminal& terminal, std::string_view bytes) {
    TakenIn taken;
    for (char byte : bytes) {
        std::string& held = terminal.Held;
        bool inString = IsString(held);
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
        } else if (held.size() > (IsString(held) ? LongestString : LongestSequence)) {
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
