#include "XtermPalette.h"

#include <cstdio>
#include <vector>

namespace {

// As xterm's resources name them: black, red3, green3, yellow3, blue2,
// magenta3, cyan3, gray90, gray50, red, green, yellow, rgb:5c/5c/ff,
// magenta, cyan, white.
constexpr std::uint32_t XtermColours[16] = {
    0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
    0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

// Longer than any command the program sends: one that goes on past this is
// dropped.
constexpr std::size_t LongestCommand = 512;

constexpr std::string_view Bel = "\a";
constexpr std::string_view St = "\x1b\\";

PaletteEntry EntryOf(std::uint32_t rgb) {
    return {std::uint16_t((rgb >> 16) * 257), std::uint16_t(((rgb >> 8) & 0xFF) * 257),
            std::uint16_t((rgb & 0xFF) * 257)};
}

std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        std::size_t semicolon = text.find(';');
        fields.push_back(text.substr(0, semicolon));
        if (semicolon == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(semicolon + 1);
    }
}

bool ReadNumber(std::string_view text, int& number) {
    if (text.empty() || text.size() > 3) {
        return false;
    }
    number = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        number = number * 10 + (digit - '0');
    }
    return true;
}

// One to four hex digits.
bool ReadHex(std::string_view text, unsigned& number) {
    if (text.empty() || text.size() > 4) {
        return false;
    }
    number = 0;
    for (char digit : text) {
        int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                     : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                     : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                    : -1;
        if (nibble < 0) {
            return false;
        }
        number = number * 16 + unsigned(nibble);
    }
    return true;
}

// One to four hex digits, scaled to 16 bits as X does (f is ffff, 8 is
// 8888), and kept as xterm keeps it on a 24-bit display: the colour
// allocated has 8 bits a component (1234 is answered 1212).
bool ReadComponent(std::string_view text, std::uint16_t& value) {
    unsigned number = 0;
    if (!ReadHex(text, number)) {
        return false;
    }
    unsigned largest = (1u << (4 * text.size())) - 1;
    value = std::uint16_t((number * 0xFFFFu / largest >> 8) * 257);
    return true;
}

// #rgb in 1 to 4 digits a component, the digits the high bits as X reads
// them (#cd0000 is cd00), kept at 8 bits as above.
bool ReadHash(std::string_view colour, PaletteEntry& entry) {
    std::size_t width = (colour.size() - 1) / 3;
    if (colour.size() < 4 || (colour.size() - 1) % 3 != 0 || width > 4) {
        return false;
    }
    std::uint16_t* components[] = {&entry.Red, &entry.Green, &entry.Blue};
    for (std::size_t c = 0; c < 3; ++c) {
        unsigned number = 0;
        if (!ReadHex(colour.substr(1 + c * width, width), number)) {
            return false;
        }
        *components[c] = std::uint16_t((number << (16 - 4 * width) >> 8) * 257);
    }
    return true;
}

bool ReadRgb(std::string_view colour, PaletteEntry& entry) {
    if (colour.substr(0, 1) == "#") {
        return ReadHash(colour, entry);
    }
    if (colour.substr(0, 4) != "rgb:") {
        return false;
    }
    colour.remove_prefix(4);
    std::size_t first = colour.find('/');
    std::size_t second = first == std::string_view::npos ? first : colour.find('/', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    return ReadComponent(colour.substr(0, first), entry.Red) &&
           ReadComponent(colour.substr(first + 1, second - first - 1), entry.Green) &&
           ReadComponent(colour.substr(second + 1), entry.Blue);
}

void AppendAnswer(std::string& replies, int index, const PaletteEntry& entry,
                  std::string_view ending) {
    char text[64];
    std::snprintf(text, sizeof text, "\x1b]4;%d;rgb:%04x/%04x/%04x", index, entry.Red, entry.Green,
                  entry.Blue);
    replies += text;
    replies += ending;
}

// The text between ESC ] and its ending.
void Obey(XtermPalette& palette, std::string_view command, std::string_view ending,
          std::string& replies) {
    std::vector<std::string_view> fields = Fields(command);
    if (fields[0] != "4") {
        return;
    }
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
        int index;
        if (!ReadNumber(fields[i], index) || index >= 16) {
            continue;
        }
        PaletteEntry& entry = palette.Entries[index];
        if (fields[i + 1] == "?") {
            ++palette.Questions;
            AppendAnswer(replies, index, entry, ending);
        } else if (PaletteEntry set; ReadRgb(fields[i + 1], set)) {
            ++palette.Sets;
            entry = set;
        }
    }
}

} // namespace

XtermPalette StartXtermPalette() {
    XtermPalette palette;
    for (int i = 0; i < 16; ++i) {
        palette.Entries[i] = EntryOf(XtermColours[i]);
    }
    return palette;
}

std::string TakeInPalette(XtermPalette& palette, std::string_view bytes) {
    std::string replies;
    std::string& held = palette.Held;
    for (char byte : bytes) {
        if (held.empty()) {
            held = byte == '\x1b' ? "\x1b" : "";
        } else if (held == "\x1b" || held.back() == '\x1b') {
            if (held.size() > 1 && byte == '\\') {
                held.pop_back();
                Obey(palette, std::string_view(held).substr(2), St, replies);
                held.clear();
            } else {
                // An escape that is no string terminator cancels the
                // command and begins a sequence of its own.
                held = byte == ']' ? "\x1b]" : byte == '\x1b' ? "\x1b" : "";
            }
        } else if (byte == '\a') {
            Obey(palette, std::string_view(held).substr(2), Bel, replies);
            held.clear();
        } else if (byte == '\x18' || byte == '\x1a' || held.size() > LongestCommand) {
            held.clear(); // CAN and SUB cancel it
        } else {
            held += byte;
        }
    }
    return replies;
}

bool PaletteAsStarted(const XtermPalette& palette) {
    for (int i = 0; i < 16; ++i) {
        PaletteEntry start = EntryOf(XtermColours[i]);
        const PaletteEntry& now = palette.Entries[i];
        if (now.Red != start.Red || now.Green != start.Green || now.Blue != start.Blue) {
            return false;
        }
    }
    return true;
}
