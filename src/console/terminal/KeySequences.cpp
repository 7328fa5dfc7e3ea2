// The meaning of CSI and SS3 sequences: their parameters, xterm's and rxvt's
// modifier forms, the keyboard enhancement protocol's key reports and the
// answers a terminal gives. Anything else means nothing.
#include "console/terminal/KeySequences.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

struct Parameters {
    int Count = 0;
    int Values[4] = {};
};

// The largest number kept; the keyboard enhancement protocol's key numbers
// go up to 57454 and beyond.
constexpr int LargestNumber = 999999;

// Numbers separated by ';' (sub-parameters after ':' are ignored). False for
// anything else: private markers, intermediates, more than four numbers.
bool ReadParameters(const Byte* bytes, int length, Parameters& parameters) {
    parameters = {};
    parameters.Count = length > 0 ? 1 : 0;
    bool subParameter = false;
    for (int i = 0; i < length; ++i) {
        Byte byte = bytes[i];
        if (byte == ';') {
            if (parameters.Count == 4) {
                return false;
            }
            ++parameters.Count;
            subParameter = false;
        } else if (byte == ':') {
            subParameter = true;
        } else if (byte >= '0' && byte <= '9') {
            int& value = parameters.Values[parameters.Count - 1];
            if (!subParameter) {
                value = std::min(value * 10 + (byte - '0'), LargestNumber);
            }
        } else {
            return false;
        }
    }
    return true;
}

// No parameters, or xterm's "1;m" (and in SS3 also a lone "m").
bool ReadLetterModifiers(const Parameters& parameters, bool loneModifier, int& modifiers) {
    modifiers = 0;
    if (parameters.Count == 0) {
        return true;
    }
    if (parameters.Count == 1 && loneModifier) {
        modifiers = XtermModifiers(parameters.Values[0]);
        return true;
    }
    if (parameters.Count == 2 && parameters.Values[0] <= 1) {
        modifiers = XtermModifiers(parameters.Values[1]);
        return true;
    }
    return false;
}

SequenceMeaning KeyMeaning(SequenceKey key) {
    SequenceMeaning meaning;
    meaning.What = SequenceMeaning::LegacyKey;
    meaning.Key = key;
    return meaning;
}

SequenceKey ResolveNumberedSequence(const Parameters& parameters, Byte final) {
    if (parameters.Count == 2 && final == '~') {
        return WithModifiers(NumberedKey(parameters.Values[0]),
                             XtermModifiers(parameters.Values[1]));
    }
    if (parameters.Count != 1) {
        return {};
    }
    int modifiers = final == '^'   ? CtrlBit
                    : final == '$' ? ShiftBit
                    : final == '@' ? CtrlBit | ShiftBit
                                   : 0;
    return WithModifiers(NumberedKey(parameters.Values[0]), modifiers);
}

// CSI code u, CSI code ; modifiers u (and a third parameter, the text,
// which is not asked for).
SequenceMeaning ReportedKeyMeaning(const Parameters& parameters) {
    SequenceMeaning meaning;
    if (parameters.Count == 0) {
        return meaning;
    }
    meaning.What = SequenceMeaning::ReportedKey;
    meaning.Code = parameters.Values[0];
    meaning.Modifiers = parameters.Count >= 2 ? XtermModifiers(parameters.Values[1]) : 0;
    return meaning;
}

// --- Answers ------------------------------------------------------------------------

// The numbers after a private marker up to the intermediate (if any): only
// digits and ';' (an empty one counts as 0). False for anything else.
bool ReadAnswerNumbers(const Byte* bytes, int length, SequenceMeaning& meaning) {
    meaning.NumberCount = 0;
    int value = 0;
    int count = 0;
    for (int i = 0; i <= length; ++i) {
        if (i == length || bytes[i] == ';') {
            if (count < AnswerNumberCapacity) {
                meaning.Numbers[count] = value;
            }
            ++count;
            value = 0;
        } else if (bytes[i] >= '0' && bytes[i] <= '9') {
            value = std::min(value * 10 + (bytes[i] - '0'), LargestNumber);
        } else {
            return false;
        }
    }
    meaning.NumberCount = std::min(count, AnswerNumberCapacity);
    return true;
}

// CSI ? flags u, CSI ? mode ; setting $ y, CSI mode ; setting $ y,
// CSI ? ... c, CSI > ... c, CSI = ... c, CSI 0 n and CSI 3 n.
bool ReadAnswer(const Byte* bytes, int length, Byte final, SequenceMeaning& meaning) {
    if (length == 0) {
        return false;
    }
    Byte marker = bytes[0];
    bool dollar = bytes[length - 1] == '$';
    bool asked = true;
    if (marker == '?' && final == 'u' && !dollar) {
        meaning.Answered = AnswerKind::KeyboardFlags;
    } else if (marker == '?' && final == 'y' && dollar) {
        meaning.Answered = AnswerKind::ModeReport;
    } else if (marker >= '0' && marker <= '9' && final == 'y' && dollar) {
        meaning.Answered = AnswerKind::AnsiModeReport;
    } else if (marker == '?' && final == 'c' && !dollar) {
        meaning.Answered = AnswerKind::DeviceAttributes;
    } else if (marker == '>' && final == 'c' && !dollar) {
        meaning.Answered = AnswerKind::SecondaryAttributes;
    } else if (marker == '=' && final == 'c' && !dollar) {
        meaning.Answered = AnswerKind::CtermAttributes;
    } else if (final == 'n' && length == 1 && (marker == '0' || marker == '3')) {
        meaning.Answered = AnswerKind::Status;
        marker = 0;
    } else {
        asked = false;
    }
    int from = marker == '?' || marker == '>' || marker == '=' ? 1 : 0;
    if (!asked || !ReadAnswerNumbers(bytes + from, length - from - (dollar ? 1 : 0), meaning)) {
        return false;
    }
    meaning.What = SequenceMeaning::Answer;
    return true;
}

} // namespace

namespace {

constexpr std::string_view ValidSetting = "1$r"; // DECRQSS's yes (0 $ r: not valid)

// 1 $ r Ps SP q: the setting is DECSCUSR Ps.
SequenceMeaning ReadCursorStyle(std::string_view setting) {
    constexpr std::string_view Tail = " q";
    if (setting.size() <= Tail.size() || setting.substr(setting.size() - Tail.size()) != Tail) {
        return {};
    }
    SequenceMeaning meaning;
    std::size_t numbers = setting.size() - Tail.size();
    if (!ReadAnswerNumbers(reinterpret_cast<const Byte*>(setting.data()), int(numbers), meaning) ||
        meaning.NumberCount != 1) {
        return {};
    }
    meaning.What = SequenceMeaning::Answer;
    meaning.Answered = AnswerKind::CursorStyle;
    return meaning;
}

// One parameter of an SGR and its sub-parameters (after ':'), each empty
// one 0.
struct SgrParameter {
    int Count = 0;
    int Values[6] = {};
};

// The parameter at the front of `rest`, taken off it with the ';' after it;
// false for anything but digits, ':' and ';', or too many sub-parameters.
bool TakeSgrParameter(std::string_view& rest, SgrParameter& parameter) {
    parameter = {};
    parameter.Count = 1;
    while (!rest.empty() && rest[0] != ';') {
        char c = rest[0];
        rest.remove_prefix(1);
        if (c == ':') {
            if (parameter.Count == 6) {
                return false;
            }
            ++parameter.Count;
        } else if (c >= '0' && c <= '9') {
            int& value = parameter.Values[parameter.Count - 1];
            value = std::min(value * 10 + (c - '0'), LargestNumber);
        } else {
            return false;
        }
    }
    rest.remove_prefix(rest.empty() ? 0 : 1);
    return true;
}

// The selector and values of an extended colour parameter given in the
// semicolon form, as the parameters after it: 2 and three more, 5 and one.
bool TakeSemicolonColour(std::string_view& rest, int* values, int& count) {
    SgrParameter next;
    count = 0;
    int wanted = 1;
    while (count < wanted) {
        if (rest.empty() || !TakeSgrParameter(rest, next) || next.Count != 1) {
            return false;
        }
        values[count++] = next.Values[0];
        if (count == 1) {
            wanted = values[0] == 2 ? 4 : 2;
        }
    }
    return true;
}

// The colour of an extended colour parameter (38, 48 or 58) from its
// selector and values: 2 with red, green, blue (after a colour space in
// xterm's colon form, without one in kitty's and the semicolon form), or 5
// with an entry; false for anything else.
bool ReadExtendedColour(const int* values, int count, SequenceMeaning& meaning) {
    if (count == 2 && values[0] == 5 && values[1] <= 255) {
        meaning.Numbers[0] = 5;
        meaning.Numbers[1] = values[1];
        meaning.NumberCount = 2;
        return true;
    }
    if ((count != 4 && count != 5) || values[0] != 2) {
        return false;
    }
    const int* rgb = values + count - 3;
    if (std::any_of(rgb, rgb + 3, [](int component) { return component > 255; })) {
        return false;
    }
    meaning.Numbers[0] = 2;
    std::copy(rgb, rgb + 3, meaning.Numbers + 1);
    meaning.NumberCount = 4;
    return true;
}

// 1 $ r Ps ; ... m: the SGR in force, its parameters as the terminal reports
// them. Only a foreground colour in the extended form is an answer; a
// report without one says nothing of how the terminal keeps colours
// (xterm.js reports no colours at all).
SequenceMeaning ReadForegroundColour(std::string_view setting) {
    std::string_view rest = setting.substr(0, setting.size() - 1); // the final m
    SequenceMeaning meaning;
    while (!rest.empty()) {
        SgrParameter parameter;
        if (!TakeSgrParameter(rest, parameter)) {
            return {};
        }
        int kind = parameter.Values[0];
        if (kind != 38 && kind != 48 && kind != 58) {
            continue;
        }
        int values[5] = {};
        int count = parameter.Count - 1;
        std::copy(parameter.Values + 1, parameter.Values + parameter.Count, values);
        if (parameter.Count == 1 && !TakeSemicolonColour(rest, values, count)) {
            return {};
        }
        SequenceMeaning colour;
        if (!ReadExtendedColour(values, count, colour)) {
            return {};
        }
        if (kind == 38) {
            meaning = colour;
            meaning.What = SequenceMeaning::Answer;
            meaning.Answered = AnswerKind::ForegroundColour;
        }
    }
    return meaning;
}

} // namespace

SequenceMeaning ReadDcs(const Byte* bytes, int length) {
    std::string_view body(reinterpret_cast<const char*>(bytes), std::size_t(length));
    if (body.substr(0, ValidSetting.size()) != ValidSetting) {
        return {};
    }
    std::string_view setting = body.substr(ValidSetting.size());
    return setting.empty() || setting.back() != 'm' ? ReadCursorStyle(setting)
                                                    : ReadForegroundColour(setting);
}

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One to four hex digits, scaled to 16 bits as X11 does (f is ffff, cd is
// cdcd); -1 for anything else.
int ReadColourComponent(std::string_view digits) {
    if (digits.empty() || digits.size() > 4) {
        return -1;
    }
    int value = 0;
    for (char c : digits) {
        int digit = HexDigitValue(c);
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + digit;
    }
    std::int64_t largest = (std::int64_t(1) << (4 * digits.size())) - 1;
    return int((value * std::int64_t(65535) + largest / 2) / largest);
}

// A palette entry's number, 0-255, in decimal.
int ReadEntryNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 3) {
        return -1;
    }
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 255 ? value : -1;
}

} // namespace

SequenceMeaning ReadOsc(const Byte* bytes, int length) {
    constexpr std::string_view Lead = "4;";
    constexpr std::string_view ColourLead = ";rgb:";
    std::string_view body(reinterpret_cast<const char*>(bytes), std::size_t(length));
    if (body.substr(0, Lead.size()) != Lead) {
        return {};
    }
    body.remove_prefix(Lead.size());
    std::size_t colour = body.find(ColourLead);
    if (colour == std::string_view::npos) {
        return {};
    }
    SequenceMeaning meaning;
    meaning.Numbers[0] = ReadEntryNumber(body.substr(0, colour));
    body.remove_prefix(colour + ColourLead.size());
    for (int component = 1; component <= 3; ++component) {
        std::size_t slash = component < 3 ? body.find('/') : body.size();
        if (slash == std::string_view::npos) {
            return {};
        }
        meaning.Numbers[component] = ReadColourComponent(body.substr(0, slash));
        body.remove_prefix(std::min(slash + 1, body.size()));
    }
    if (std::any_of(meaning.Numbers, meaning.Numbers + 4, [](int n) { return n < 0; })) {
        return {};
    }
    meaning.NumberCount = 4;
    meaning.What = SequenceMeaning::Answer;
    meaning.Answered = AnswerKind::PaletteColour;
    return meaning;
}

SequenceMeaning ReadCsi(const Byte* bytes, int length, Byte final) {
    if (length == 1 && bytes[0] == '[') {
        return KeyMeaning(LinuxConsoleFunctionKey(final));
    }
    if (length == 0 && final == 'M') {
        SequenceMeaning mouse;
        mouse.What = SequenceMeaning::MouseReport;
        return mouse;
    }
    SequenceMeaning answer;
    if (ReadAnswer(bytes, length, final, answer)) {
        return answer;
    }
    Parameters parameters;
    if (!ReadParameters(bytes, length, parameters)) {
        return {};
    }
    if (final == '~' && parameters.Count == 1 && parameters.Values[0] == 200) {
        SequenceMeaning paste;
        paste.What = SequenceMeaning::PasteStart;
        return paste;
    }
    if (final == 'u') {
        return ReportedKeyMeaning(parameters);
    }
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        return KeyMeaning(ResolveNumberedSequence(parameters, final));
    }
    if (final >= 'a' && final <= 'd') {
        return KeyMeaning(parameters.Count == 0 ? RxvtArrow(final, ShiftBit) : SequenceKey{});
    }
    int modifiers = 0;
    if (!ReadLetterModifiers(parameters, false, modifiers)) {
        return {};
    }
    return KeyMeaning(WithModifiers(LetterKey(final), modifiers));
}

SequenceMeaning ReadSs3(const Byte* bytes, int length, Byte final) {
    Parameters parameters;
    int modifiers = 0;
    if (!ReadParameters(bytes, length, parameters) ||
        !ReadLetterModifiers(parameters, true, modifiers)) {
        return {};
    }
    if (final >= 'a' && final <= 'd') {
        return KeyMeaning(parameters.Count == 0 ? RxvtArrow(final, CtrlBit) : SequenceKey{});
    }
    SequenceKey keypad = KeypadKey(final);
    if (keypad.Codes != nullptr || keypad.Character != 0) {
        return KeyMeaning(WithModifiers(keypad, modifiers));
    }
    return KeyMeaning(WithModifiers(LetterKey(final), modifiers));
}
