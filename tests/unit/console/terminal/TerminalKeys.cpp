#include "TerminalKeys.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

// The PC key for each key name, as a PC keyboard gives it.
const std::map<std::string, Key>& PcKeys() {
    static const std::map<std::string, Key> keys = {
        {"Up", ExtKey(72)},
        {"Down", ExtKey(80)},
        {"Left", ExtKey(75)},
        {"Right", ExtKey(77)},
        {"Home", ExtKey(71)},
        {"End", ExtKey(79)},
        {"Insert", ExtKey(82)},
        {"Delete", ExtKey(83)},
        {"Prior", ExtKey(73)},
        {"Next", ExtKey(81)},
        {"F1", ExtKey(59)},
        {"F2", ExtKey(60)},
        {"F3", ExtKey(61)},
        {"F4", ExtKey(62)},
        {"F5", ExtKey(63)},
        {"F6", ExtKey(64)},
        {"F7", ExtKey(65)},
        {"F8", ExtKey(66)},
        {"F9", ExtKey(67)},
        {"F10", ExtKey(68)},
        {"F11", ExtKey(133)},
        {"F12", ExtKey(134)},
        {"BackSpace", CharKey(8)},
        {"Tab", CharKey(9)},
        {"shift+Tab", ExtKey(15)},
        {"Escape", EscKey()},
        {"Return", CharKey(13)},
        {"KP_Enter", CharKey(13)},
        {"ctrl+Left", ExtKey(115)},
        {"ctrl+Right", ExtKey(116)},
        {"ctrl+Home", ExtKey(119)},
        {"ctrl+End", ExtKey(117)},
        {"shift+Left", ExtKey(75)},
        {"shift+Up", ExtKey(72)},
        {"alt+a", ExtKey(30)},
        {"alt+x", ExtKey(45)},
        {"alt+1", ExtKey(120)},
        {"ctrl+a", CharKey(1)},
        {"ctrl+a,a", CharKey(1)},
        {"ctrl+c", CharKey(3)},
        {"ctrl+backslash", BreakKey()},
        {"ctrl+j", CharKey(10)},
        {"ctrl+h", CharKey(8)},
        {"eacute", CharKey(130)},
        {"ntilde", CharKey(164)},
        {"sterling", CharKey(156)},
        {"shift+F1", ExtKey(84)},
        {"shift+F2", ExtKey(85)},
        {"ctrl+F5", ExtKey(98)},
        {"alt+F2", ExtKey(105)},
        // The keypad with NumLock off: the grey keys' work.
        {"KP_Home", ExtKey(71)},
        {"KP_End", ExtKey(79)},
        {"KP_Left", ExtKey(75)},
        {"KP_Right", ExtKey(77)},
        {"KP_Insert", ExtKey(82)},
        {"KP_Delete", ExtKey(83)},
    };
    return keys;
}

struct Exception {
    std::vector<std::string> Terminals;
    std::string KeyName;
    std::vector<Key> Decoded;
};

// Where the bytes cannot say which key was pressed.
const std::vector<Exception>& Exceptions() {
    static const std::vector<Exception> exceptions = {
        // Recorded without ESC-prefixed Alt, which the program asks xterm for:
        // what arrived is the character Alt+key made (a-acute, cedilla, plus-minus).
        {{"xterm", "mlterm", "tmux-in-xterm", "screen-in-xterm"}, "alt+a", {CharKey(160)}},
        {{"xterm", "mlterm", "tmux-in-xterm", "screen-in-xterm"}, "alt+x", {BellKey()}},
        {{"xterm", "mlterm", "tmux-in-xterm", "screen-in-xterm"}, "alt+1", {CharKey(241)}},
        // urxvt's Shift+F1 and Shift+F2 send the bytes of F11 and F12.
        {{"urxvt"}, "shift+F1", {ExtKey(133)}},
        {{"urxvt"}, "shift+F2", {ExtKey(134)}},
        // Keypad Enter sent as 0a is Ctrl+J: tmux therefore runs with the
        // application keypad, where it sends ESC O M.
        {{"alacritty", "tmux-in-xterm"}, "KP_Enter", {CharKey(10)}},
        {{"alacritty"}, "app:KP_Enter", {CharKey(10)}},
        // st in numeric keypad mode sends its editing controls for Insert
        // and Delete, grey and keypad alike (ESC [ 4 h, no key; ESC [ P,
        // which is F1 from terminals that send F1 so), and ESC [ H and
        // ESC [ J for Ctrl+Home and Ctrl+End: st therefore runs with the
        // application keypad, where Insert and Delete send ESC [ 2 ~ and
        // ESC [ 3 ~.
        {{"st"}, "Insert", {}},
        {{"st"}, "Delete", {ExtKey(59)}},
        {{"st"}, "KP_Insert", {}},
        {{"st"}, "KP_Delete", {ExtKey(59)}},
        {{"st"}, "ctrl+Home", {ExtKey(71)}},
        {{"st"}, "ctrl+End", {}},
    };
    return exceptions;
}

} // namespace

std::vector<RecordedKey> LoadRecordedKeys() {
    std::vector<RecordedKey> rows;
    std::ifstream file(TERMINAL_KEYS_TSV);
    EXPECT_TRUE(file) << "cannot read " << TERMINAL_KEYS_TSV;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        RecordedKey row;
        std::getline(fields, row.Terminal, '\t');
        std::getline(fields, row.KeyName, '\t');
        std::getline(fields, row.Hex, '\t');
        rows.push_back(row);
    }
    EXPECT_FALSE(rows.empty());
    return rows;
}

bool ExpectedKeys(const RecordedKey& row, std::vector<Key>& keys) {
    for (const Exception& exception : Exceptions()) {
        for (const std::string& terminal : exception.Terminals) {
            if (terminal == row.Terminal && exception.KeyName == row.KeyName) {
                keys = exception.Decoded;
                return true;
            }
        }
    }
    std::string name = row.KeyName.rfind("app:", 0) == 0 ? row.KeyName.substr(4) : row.KeyName;
    auto found = PcKeys().find(name);
    if (found == PcKeys().end()) {
        return false;
    }
    keys = {found->second};
    return true;
}
