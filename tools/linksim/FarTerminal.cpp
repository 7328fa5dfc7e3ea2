#include "FarTerminal.h"

namespace {

constexpr std::string_view StatusQuery = "\x1b[5n";
constexpr std::string_view Invisible[] = {StatusQuery, "\x1b[?2026h", "\x1b[?2026l"};

bool IsPrefixOfInvisible(std::string_view held) {
    for (std::string_view control : Invisible) {
        if (control.substr(0, held.size()) == held) {
            return true;
        }
    }
    return false;
}

} // namespace

TakenIn TakeIn(FarTerminal& terminal, std::string_view bytes) {
    TakenIn taken;
    for (char byte : bytes) {
        terminal.Held[terminal.HeldLength++] = byte;
        std::string_view held(terminal.Held, std::size_t(terminal.HeldLength));
        if (!IsPrefixOfInvisible(held)) {
            // Not one of ours: shown, except that an ESC that failed the
            // match may itself start one.
            taken.Visible = true;
            terminal.HeldLength = 0;
            if (byte == '\x1b') {
                terminal.Held[terminal.HeldLength++] = byte;
            }
            continue;
        }
        for (std::string_view control : Invisible) {
            if (held == control) {
                taken.Queries += control == StatusQuery && terminal.AnswersStatus ? 1 : 0;
                terminal.HeldLength = 0;
            }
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
