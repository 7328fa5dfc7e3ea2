// The key tables: the scan codes of the extended keys and the sequences that
// the terminals in use send for them.
#include "console/terminal/KeyTables.h"

namespace {

constexpr ScanCodes Up{72, 72, 141, 152};
constexpr ScanCodes Down{80, 80, 145, 160};
constexpr ScanCodes Left{75, 75, 115, 155};
constexpr ScanCodes Right{77, 77, 116, 157};
constexpr ScanCodes Home{71, 71, 119, 151};
constexpr ScanCodes End{79, 79, 117, 159};
constexpr ScanCodes PageUp{73, 73, 132, 153};
constexpr ScanCodes PageDown{81, 81, 118, 161};
constexpr ScanCodes Insert{82, 82, 146, 162};
constexpr ScanCodes Delete{83, 83, 147, 163};
constexpr ScanCodes BackTab{15, 15, 148, 165}; // Shift+Tab
constexpr ScanCodes FunctionKeys[12] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140}};

} // namespace

int XtermModifiers(int parameter) {
    return parameter >= 2 ? (parameter - 1) & 7 : 0;
}

SequenceKey WithModifiers(SequenceKey key, int modifiers) {
    key.Modifiers |= modifiers;
    return key;
}

// The scan code a PC gives for Alt with the key that types `byte`, 0 when it
// gives nothing.
Byte AltScanCode(Byte byte) {
    constexpr char Rows[3][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    constexpr Byte RowStarts[3] = {16, 30, 44};
    if (byte >= 'A' && byte <= 'Z') {
        byte = static_cast<Byte>(byte - 'A' + 'a');
    }
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; Rows[row][i] != 0; ++i) {
            if (Rows[row][i] == byte) {
                return static_cast<Byte>(RowStarts[row] + i);
            }
        }
    }
    switch (byte) {
    case '0':
        return 129;
    case '-':
        return 130;
    case '=':
        return 131;
    case 0x7F:
    case 0x08:
        return 14; // Backspace
    case 0x0D:
        return 28; // Enter
    case 0x09:
        return 165; // Tab
    case 0x1B:
        return 1; // Esc
    default:
        return byte >= '1' && byte <= '9' ? static_cast<Byte>(120 + byte - '1') : 0;
    }
}

// The number before ~ (or rxvt's ^ $ @).
SequenceKey NumberedKey(int number) {
    switch (number) {
    case 1: // tmux and screen
    case 7: // rxvt
        return {&Home};
    case 2:
        return {&Insert};
    case 3:
        return {&Delete};
    case 4:
    case 8:
        return {&End};
    case 5:
        return {&PageUp};
    case 6:
        return {&PageDown};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return {&FunctionKeys[number - 11]};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return {&FunctionKeys[number - 12]};
    // urxvt sends Shift+F1 and Shift+F2 with these same bytes: they are taken
    // as F11 and F12, which only they can be on other terminals.
    case 23:
        return {&FunctionKeys[10]};
    case 24:
        return {&FunctionKeys[11]};
    // F13-F20: what rxvt and the Linux console send for Shift+F3 to Shift+F10.
    case 25:
    case 26:
        return {&FunctionKeys[number - 23], 0, ShiftBit};
    case 28:
    case 29:
        return {&FunctionKeys[number - 24], 0, ShiftBit};
    case 31:
    case 32:
    case 33:
    case 34:
        return {&FunctionKeys[number - 25], 0, ShiftBit};
    default:
        return {};
    }
}

// The final letter of ESC [ A, ESC O A and their modified forms.
SequenceKey LetterKey(Byte final) {
    switch (final) {
    case 'A':
        return {&Up};
    case 'B':
        return {&Down};
    case 'C':
        return {&Right};
    case 'D':
        return {&Left};
    case 'H':
        return {&Home};
    case 'F':
        return {&End};
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return {&FunctionKeys[final - 'P']};
    case 'Z':
        return {&BackTab};
    default:
        return {};
    }
}

SequenceKey LinuxConsoleFunctionKey(Byte final) {
    return final >= 'A' && final <= 'E' ? SequenceKey{&FunctionKeys[final - 'A']} : SequenceKey{};
}

// rxvt: ESC [ a-d are Shift with the arrows, ESC O a-d Ctrl.
SequenceKey RxvtArrow(Byte final, int modifier) {
    constexpr const ScanCodes* Arrows[4] = {&Up, &Down, &Right, &Left};
    return {Arrows[final - 'a'], 0, modifier};
}

// ESC O with a keypad key in application mode. The terminals that send
// ESC O p to ESC O y and ESC O n for the keypad's digits and point do so only
// with NumLock off (with it on they send the digits themselves), so these
// stand for what those keys do on a PC without NumLock: the cursor and
// editing keys (5: nothing). The operators and Enter type their characters.
SequenceKey KeypadKey(Byte final) {
    constexpr const ScanCodes* Digits[10] = {&Insert, &End,   &Down, &PageDown, &Left,
                                             nullptr, &Right, &Home, &Up,       &PageUp};
    if (final >= 'p' && final <= 'y') {
        return {Digits[final - 'p']};
    }
    switch (final) {
    case 'n':
        return {&Delete};
    case 'M':
        return {nullptr, 13}; // Enter
    case 'I':
        return {nullptr, 9}; // Tab
    case 'j':
        return {nullptr, '*'};
    case 'k':
        return {nullptr, '+'};
    case 'l':
        return {nullptr, ','};
    case 'm':
        return {nullptr, '-'};
    case 'o':
        return {nullptr, '/'};
    case 'X':
        return {nullptr, '='};
    default:
        return {};
    }
}

// The keyboard enhancement protocol's numbers for the keypad's keys, from
// 57399 (0) to 57427 (5 without NumLock), in order.
SequenceKey ReportedKeypadKey(int code) {
    constexpr int First = 57399;
    constexpr SequenceKey Keys[] = {{nullptr, '0'},
                                    {nullptr, '1'},
                                    {nullptr, '2'},
                                    {nullptr, '3'},
                                    {nullptr, '4'},
                                    {nullptr, '5'},
                                    {nullptr, '6'},
                                    {nullptr, '7'},
                                    {nullptr, '8'},
                                    {nullptr, '9'},
                                    {nullptr, '.'},
                                    {nullptr, '/'},
                                    {nullptr, '*'},
                                    {nullptr, '-'},
                                    {nullptr, '+'},
                                    {nullptr, 13},
                                    {nullptr, '='},
                                    {nullptr, ','},
                                    {&Left},
                                    {&Right},
                                    {&Up},
                                    {&Down},
                                    {&PageUp},
                                    {&PageDown},
                                    {&Home},
                                    {&End},
                                    {&Insert},
                                    {&Delete},
                                    {}};
    constexpr int Count = int(sizeof Keys / sizeof Keys[0]);
    return code >= First && code < First + Count ? Keys[code - First] : SequenceKey{};
}

// The byte that Ctrl with the key `code` gives on a PC keyboard, -1 for none.
int ControlByte(int code) {
    if (code >= 'a' && code <= 'z') {
        return code - 'a' + 1;
    }
    switch (code) {
    case ' ':
    case '2':
    case '@':
        return 0;
    case '[':
        return 27;
    case '\\':
        return 28;
    case ']':
        return 29;
    case '6':
    case '^':
        return 30;
    case '-':
    case '_':
        return 31;
    case 13:
        return 10; // Ctrl+Enter
    case 27:
        return 27;
    case 127:
        return 127; // Ctrl+Backspace
    default:
        return -1;
    }
}
