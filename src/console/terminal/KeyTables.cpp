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

// ESC O with a keypad key in application mode: the character it types.
Byte KeypadCharacter(Byte final) {
    if (final >= 'p' && final <= 'y') {
        return static_cast<Byte>('0' + final - 'p');
    }
    switch (final) {
    case 'M':
        return 13; // Enter
    case 'I':
        return 9; // Tab
    case 'j':
        return '*';
    case 'k':
        return '+';
    case 'l':
        return ',';
    case 'm':
        return '-';
    case 'n':
        return '.';
    case 'o':
        return '/';
    case 'X':
        return '=';
    default:
        return 0;
    }
}
