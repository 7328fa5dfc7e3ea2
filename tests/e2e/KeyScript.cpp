#include "e2e/KeyScript.h"

#include "e2e/ExpectedApplicationFile.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

const std::vector<std::string> KeyNames = {
    "Left", "Right", "Home", "End", "Insert", "Delete", "BackSpace", "Up",
    "Down", "Prior", "Next", "F1",  "F2",     "F3",     "F4",        "F5",
    "F6",   "F7",    "F8",   "F9",  "F10",    "F11",    "F12"};

// "app:KP_Home" -> "Home"; Ctrl+H is a Backspace.
std::string PlainName(std::string name) {
    for (const char* prefix : {"app:", "KP_"}) {
        if (name.rfind(prefix, 0) == 0) {
            name = name.substr(std::string(prefix).size());
        }
    }
    return name == "ctrl+h" ? "BackSpace" : name;
}

// st with its numeric keypad sends its editing controls for Insert and
// Delete (ESC [ 4 h, ESC [ P), which are no such keys.
bool SendsAnotherKey(const std::string& terminal, const std::string& name) {
    return terminal == "st" &&
           (name == "Insert" || name == "Delete" || name == "KP_Insert" || name == "KP_Delete");
}

std::string BytesOfHex(const std::string& hex) {
    std::istringstream digits(hex);
    std::string bytes;
    for (std::string pair; digits >> pair;) {
        bytes += char(std::stoi(pair, nullptr, 16));
    }
    return bytes;
}

std::map<std::string, std::vector<std::string>> LoadForms() {
    std::map<std::string, std::vector<std::string>> forms;
    std::ifstream file(TERMINAL_KEYS_TSV);
    if (!file) {
        throw std::runtime_error("cannot read " TERMINAL_KEYS_TSV);
    }
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string terminal, name, hex;
        std::getline(fields, terminal, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, hex, '\t');
        std::vector<std::string>& known = forms[PlainName(name)];
        std::string bytes = BytesOfHex(hex);
        if (!SendsAnotherKey(terminal, name) &&
            std::find(known.begin(), known.end(), bytes) == known.end()) {
            known.push_back(bytes);
        }
    }
    return forms;
}

// Letters, digits and signs, and code page 437's letters as UTF-8.
const std::vector<std::string> Characters = {
    "a", "b", "e", "k", "o",      "s",      "t",      "w",      "z",      "K",
    "Q", "R", "0", "1", "7",      " ",      ".",      ",",      "-",      "/",
    "@", "!", "?", "'", "\u00e9", "\u00f1", "\u00fc", "\u00a3", "\u00df", "\u00bd"};

const std::vector<std::string> EditingKeys = {"Left",   "Right",  "Home",     "End",
                                              "Insert", "Delete", "BackSpace"};
const std::vector<std::string> IgnoredKeys = {"Up", "Down", "Prior", "Next", "F1", "F5", "F12"};

struct Maker {
    std::mt19937 Random;

    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(Random) < p; }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }
    template <typename T> const T& AnyOf(const std::vector<T>& choices) {
        return choices[std::size_t(Between(0, int(choices.size()) - 1))];
    }
    std::string AnyForm(const std::string& name) {
        return FormOf(name, std::size_t(Between(0, 99)));
    }

    // How many characters a field gets: often none, mostly a few, now and
    // then as many as it takes or more.
    int Length(int maxLen) {
        if (Chance(0.4)) {
            return 0;
        }
        if (Chance(0.85)) {
            return Between(1, std::min(4, maxLen));
        }
        return Between(1, std::min(maxLen + 2, 14));
    }

    void Field(KeyScript& keys, int maxLen) {
        for (int typed = Length(maxLen); typed > 0; --typed) {
            if (Chance(0.3)) {
                keys.push_back(AnyForm(Chance(0.8) ? AnyOf(EditingKeys) : AnyOf(IgnoredKeys)));
            }
            keys.push_back(AnyOf(Characters));
        }
        if (Chance(0.15)) {
            keys.push_back(AnyForm(AnyOf(EditingKeys)));
        }
        keys.push_back(Chance(0.88) ? EnterKey : EscKey);
    }
};

const std::map<std::string, std::string> Names = {
    {"\r", "Enter"}, {"\x1b", "Esc"}, {"\x1c", "Break"}, {"\x7f", "BackSpace"}, {"\x08", "Ctrl+H"}};

std::string NameOf(const std::string& key) {
    auto named = Names.find(key);
    if (named != Names.end()) {
        return named->second;
    }
    for (const std::string& name : KeyNames) {
        const std::vector<std::string>& forms = FormsOf(name);
        for (std::size_t i = 0; i < forms.size(); ++i) {
            if (forms[i] == key) {
                return name + (i == 0 ? "" : "#" + std::to_string(i));
            }
        }
    }
    return "";
}

} // namespace

const std::vector<std::string>& FormsOf(const std::string& keyName) {
    static const std::map<std::string, std::vector<std::string>> forms = LoadForms();
    auto found = forms.find(keyName);
    if (found == forms.end() || found->second.empty()) {
        throw std::runtime_error("no recorded form of " + keyName);
    }
    return found->second;
}

std::string FormOf(const std::string& keyName, std::size_t which) {
    const std::vector<std::string>& forms = FormsOf(keyName);
    return forms[which % forms.size()];
}

KeyScript RandomScript(std::uint32_t seed) {
    Maker maker{std::mt19937(seed)};
    KeyScript keys;
    const std::vector<std::string> titleKeys = {
        " ", EnterKey, "q", maker.AnyForm("F1"), maker.AnyForm("Down"), EscKey};
    keys.push_back(maker.AnyOf(titleKeys));
    for (const FormPlace& place : FormPlaces) {
        maker.Field(keys, place.MaxLen);
    }
    return keys;
}

std::string DescribeKeys(const KeyScript& keys) {
    std::string text;
    std::string letters;
    auto endLetters = [&] {
        if (!letters.empty()) {
            text += (text.empty() ? "\"" : " \"") + letters + "\"";
            letters.clear();
        }
    };
    for (const std::string& key : keys) {
        std::string name = NameOf(key);
        if (name.empty()) {
            letters += key;
            continue;
        }
        endLetters();
        text += (text.empty() ? "" : " ") + name;
    }
    endLetters();
    return text;
}

std::vector<std::size_t> FieldEnds(const KeyScript& keys) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i] == EnterKey || keys[i] == EscKey) {
            ends.push_back(i);
        }
    }
    return ends;
}
