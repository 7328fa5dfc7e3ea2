// Terminal key bytes to PC keys. Bytes outside escape sequences are ASCII
// control keys or UTF-8 characters; an ESC starts a CSI (ESC [) or SS3
// (ESC O) sequence, or stands for Alt with the key after it. A sequence is
// read through to its final byte; one this table does not know is dropped,
// so none of its bytes is ever taken for a typed character.
#include "console/terminal/KeyDecoder.h"

#include "console/terminal/Cp437.h"

#include <algorithm>
#include <limits>

namespace {

using Stage = KeyDecoder::Stage;

constexpr Byte EscapeCode = 0x1B;
constexpr Byte QuitCode = 0x1C; // Ctrl+\, the terminal's break key

// --- Keys waiting to be handed out -------------------------------------------------

void Emit(KeyDecoder& decoder, DecodedKey key) {
    // Never full: the bytes end no more keys than they are, and every call
    // hands one out.
    if (decoder.ReadyCount == ReadyKeyCapacity) {
        return;
    }
    int slot = (decoder.ReadyFirst + decoder.ReadyCount) % ReadyKeyCapacity;
    decoder.Ready[slot] = key;
    ++decoder.ReadyCount;
}

void EmitChar(KeyDecoder& decoder, Byte code, std::int64_t arrival) {
    Emit(decoder, {DecodedKey::Char, code, 0, arrival});
}

void EmitExtended(KeyDecoder& decoder, Byte scan, std::int64_t arrival) {
    Emit(decoder, {DecodedKey::Extended, 0, scan, arrival});
}

void EmitBreak(KeyDecoder& decoder, std::int64_t arrival) {
    Emit(decoder, {DecodedKey::Break, 0, 0, arrival});
}

void EmitBell(KeyDecoder& decoder, std::int64_t arrival) {
    Emit(decoder, {DecodedKey::Bell, 0, 0, arrival});
}

bool TakeReadyKey(KeyDecoder& decoder, DecodedKey& out) {
    if (decoder.ReadyCount == 0) {
        return false;
    }
    out = decoder.Ready[decoder.ReadyFirst];
    decoder.ReadyFirst = (decoder.ReadyFirst + 1) % ReadyKeyCapacity;
    --decoder.ReadyCount;
    return true;
}

void BeginStage(KeyDecoder& decoder, Stage stage, std::int64_t start) {
    decoder.At = stage;
    decoder.Start = start;
    decoder.Alt = false;
    decoder.Spoilt = false;
    decoder.Length = 0;
}

// --- Plain bytes and Alt -------------------------------------------------------------

// A byte below 0x80 outside any sequence (ESC aside).
void EmitAsciiKey(KeyDecoder& decoder, Byte byte, std::int64_t arrival) {
    if (byte == 0x00) {
        EmitExtended(decoder, 3, arrival); // Ctrl+@ (Ctrl+Space, Ctrl+2)
    } else if (byte == QuitCode) {
        EmitBreak(decoder, arrival);
    } else if (byte == 0x7F) {
        EmitChar(decoder, 8, arrival); // the Backspace key sends DEL
    } else {
        EmitChar(decoder, byte, arrival);
    }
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

// Alt with the key that types `byte` (below 0x80).
void EmitAltKey(KeyDecoder& decoder, Byte byte, std::int64_t arrival) {
    if (byte == QuitCode) {
        EmitBreak(decoder, arrival);
    } else if (byte == ' ') {
        EmitChar(decoder, ' ', arrival); // as a PC: Alt+Space types a space
    } else if (Byte scan = AltScanCode(byte)) {
        EmitExtended(decoder, scan, arrival);
    }
}

// --- UTF-8 characters --------------------------------------------------------------

void BeginCharacter(KeyDecoder& decoder, Byte lead, std::int64_t start, bool alt) {
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF8) {
        EmitBell(decoder, start); // a continuation byte with no lead, or no UTF-8 at all
        decoder.At = KeyDecoder::Ground;
        return;
    }
    BeginStage(decoder, KeyDecoder::Utf8, start);
    decoder.Alt = alt;
    decoder.CharLength = length;
    decoder.Awaited = length - 1;
    decoder.CodePoint = lead & (0x7Fu >> length);
}

bool IsWellFormed(std::uint32_t codePoint, int length) {
    constexpr std::uint32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint >= Smallest[length] && codePoint <= 0x10FFFF && !surrogate;
}

// The glyphs of 8, 9, 10, 13 and 27 would reach the program as Backspace,
// Tab, Ctrl+J, Enter and Esc: such characters are refused like missing ones.
bool IsKeyOfItsOwn(Byte code) {
    return code == 8 || code == 9 || code == 10 || code == 13 || code == 27;
}

void EmitCharacter(KeyDecoder& decoder) {
    Byte code = 0;
    if (!IsWellFormed(decoder.CodePoint, decoder.CharLength) ||
        !LookUpCp437Code(decoder.CodePoint, code) || IsKeyOfItsOwn(code)) {
        EmitBell(decoder, decoder.Start);
    } else if (!decoder.Alt) {
        EmitChar(decoder, code, decoder.Start);
    }
    // Alt with a character beyond ASCII gives nothing on a PC.
}

void DecodeGround(KeyDecoder& decoder, Byte byte, std::int64_t time);

void DecodeCharacterByte(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if ((byte & 0xC0) != 0x80) {
        EmitBell(decoder, decoder.Start); // the character broke off
        decoder.At = KeyDecoder::Ground;
        DecodeGround(decoder, byte, time);
        return;
    }
    decoder.CodePoint = (decoder.CodePoint << 6) | (byte & 0x3Fu);
    if (--decoder.Awaited == 0) {
        decoder.At = KeyDecoder::Ground;
        EmitCharacter(decoder);
    }
}

void DecodeGround(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if (byte == EscapeCode) {
        BeginStage(decoder, KeyDecoder::Escape, time);
    } else if (byte >= 0x80) {
        BeginCharacter(decoder, byte, time, false);
    } else {
        EmitAsciiKey(decoder, byte, time);
    }
}

// --- Extended keys and their modifiers ---------------------------------------------

struct ScanCodes {
    Byte Plain, Shift, Ctrl, Alt;
};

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

// xterm's modifier parameter is 1 + these bits.
constexpr int ShiftBit = 1;
constexpr int AltBit = 2;
constexpr int CtrlBit = 4;

int XtermModifiers(int parameter) {
    return parameter >= 2 ? (parameter - 1) & 7 : 0;
}

// What a sequence stands for: an extended key, or a keypad key that types a
// character; with the modifiers held.
struct SequenceKey {
    const ScanCodes* Codes = nullptr;
    Byte Character = 0;
    int Modifiers = 0;
};

SequenceKey WithModifiers(SequenceKey key, int modifiers) {
    key.Modifiers |= modifiers;
    return key;
}

// As a PC keyboard: Alt over Ctrl over Shift.
void EmitSequenceKey(KeyDecoder& decoder, SequenceKey key) {
    int modifiers = key.Modifiers | (decoder.Alt ? AltBit : 0);
    if (key.Codes != nullptr) {
        const ScanCodes& codes = *key.Codes;
        Byte scan = (modifiers & AltBit)     ? codes.Alt
                    : (modifiers & CtrlBit)  ? codes.Ctrl
                    : (modifiers & ShiftBit) ? codes.Shift
                                             : codes.Plain;
        if (scan != 0) {
            EmitExtended(decoder, scan, decoder.Start);
        }
    } else if (key.Character != 0) {
        if (modifiers & AltBit) {
            EmitAltKey(decoder, key.Character, decoder.Start);
        } else {
            EmitChar(decoder, key.Character, decoder.Start);
        }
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

// --- Sequence parameters ------------------------------------------------------------

struct Parameters {
    int Count = 0;
    int Values[4] = {};
};

// Numbers separated by ';' (sub-parameters after ':' are ignored). False for
// anything else: private markers, intermediates, more than four numbers.
bool ReadParameters(const KeyDecoder& decoder, Parameters& parameters) {
    parameters = {};
    parameters.Count = decoder.Length > 0 ? 1 : 0;
    bool subParameter = false;
    for (int i = 0; i < decoder.Length; ++i) {
        Byte byte = decoder.Bytes[i];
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
                value = std::min(value * 10 + (byte - '0'), 9999);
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

SequenceKey ResolveCsi(const KeyDecoder& decoder, Byte final) {
    if (decoder.Length == 1 && decoder.Bytes[0] == '[') {
        // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
        return final >= 'A' && final <= 'E' ? SequenceKey{&FunctionKeys[final - 'A']}
                                            : SequenceKey{};
    }
    Parameters parameters;
    if (!ReadParameters(decoder, parameters)) {
        return {};
    }
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        return ResolveNumberedSequence(parameters, final);
    }
    if (final >= 'a' && final <= 'd') {
        return parameters.Count == 0 ? RxvtArrow(final, ShiftBit) : SequenceKey{};
    }
    int modifiers = 0;
    if (!ReadLetterModifiers(parameters, false, modifiers)) {
        return {};
    }
    return WithModifiers(LetterKey(final), modifiers);
}

SequenceKey ResolveSs3(const KeyDecoder& decoder, Byte final) {
    Parameters parameters;
    int modifiers = 0;
    if (!ReadParameters(decoder, parameters) || !ReadLetterModifiers(parameters, true, modifiers)) {
        return {};
    }
    if (final >= 'a' && final <= 'd') {
        return parameters.Count == 0 ? RxvtArrow(final, CtrlBit) : SequenceKey{};
    }
    if (Byte character = KeypadCharacter(final)) {
        return {nullptr, character, modifiers};
    }
    return WithModifiers(LetterKey(final), modifiers);
}

// --- Escape sequences -------------------------------------------------------------------

void DecodeEscape(KeyDecoder& decoder, Byte byte, std::int64_t time);

void BeginSequence(KeyDecoder& decoder, Stage stage) {
    decoder.At = stage;
    decoder.Length = 0;
    decoder.Spoilt = false;
}

// After ESC with what it began, a second ESC: either Alt with a key that sends
// a sequence (rxvt's Alt+F2 is ESC ESC [ 1 2 ~), or the first was Esc.
void DecodeEscapeEscape(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if (byte == '[' || byte == 'O') {
        BeginSequence(decoder, byte == '[' ? KeyDecoder::Csi : KeyDecoder::Ss3);
        decoder.Alt = true;
        return;
    }
    EmitChar(decoder, 27, decoder.Start);
    BeginStage(decoder, KeyDecoder::Escape, decoder.SecondEscape);
    DecodeEscape(decoder, byte, time);
}

void DecodeEscape(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if (byte == EscapeCode) {
        decoder.At = KeyDecoder::EscapeEscape;
        decoder.SecondEscape = time;
    } else if (byte == '[') {
        BeginSequence(decoder, KeyDecoder::Csi);
    } else if (byte == 'O') {
        BeginSequence(decoder, KeyDecoder::Ss3);
    } else if (byte >= 0x80) {
        BeginCharacter(decoder, byte, decoder.Start, true);
    } else {
        decoder.At = KeyDecoder::Ground;
        EmitAltKey(decoder, byte, decoder.Start);
    }
}

bool IsSingleNumber(const KeyDecoder& decoder) {
    return decoder.Length > 0 && std::all_of(decoder.Bytes, decoder.Bytes + decoder.Length,
                                             [](Byte byte) { return byte >= '0' && byte <= '9'; });
}

bool IsFinalByte(const KeyDecoder& decoder, Byte byte) {
    bool csi = decoder.At == KeyDecoder::Csi;
    if (csi && decoder.Length == 0 && byte == '[') {
        return false; // the Linux console's ESC [ [ A
    }
    if (csi && byte == '$') {
        // rxvt's Shift forms, ESC [ 2 $; in a sequence spoilt by an odd or
        // an over-long run of bytes, the kept ones do not tell.
        return !decoder.Spoilt && IsSingleNumber(decoder);
    }
    return byte >= 0x40 && byte <= 0x7E;
}

void EndSequence(KeyDecoder& decoder, Byte final) {
    bool csi = decoder.At == KeyDecoder::Csi;
    decoder.At = KeyDecoder::Ground;
    if (decoder.Spoilt) {
        return;
    }
    if (csi && final == 'M' && decoder.Length == 0) {
        decoder.At = KeyDecoder::MouseReport; // X10 mouse: three bytes follow
        decoder.Awaited = 3;
        return;
    }
    EmitSequenceKey(decoder, csi ? ResolveCsi(decoder, final) : ResolveSs3(decoder, final));
}

void DecodeSequenceByte(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if (byte == EscapeCode) {
        BeginStage(decoder, KeyDecoder::Escape, time); // the sequence broke off
    } else if (byte < 0x20 || byte == 0x7F) {
        decoder.At = KeyDecoder::Ground; // broke off by a control key
        EmitAsciiKey(decoder, byte, time);
    } else if (byte >= 0x80) {
        decoder.Spoilt = true;
    } else if (IsFinalByte(decoder, byte)) {
        EndSequence(decoder, byte);
    } else if (decoder.Length < SequenceCapacity) {
        decoder.Bytes[decoder.Length++] = byte;
    } else {
        decoder.Spoilt = true;
    }
}

void DecodeMouseByte(KeyDecoder& decoder) {
    if (--decoder.Awaited == 0) {
        decoder.At = KeyDecoder::Ground;
    }
}

// --- Silence ------------------------------------------------------------------------------

bool IsSilent(const KeyDecoder& decoder, std::int64_t now) {
    return decoder.At != KeyDecoder::Ground && now - decoder.Last >= EscapeSilenceNs;
}

// What was pending when the silence came: a lone ESC is Esc; ESC [ or ESC O
// alone were Alt+[ or Alt+O; a broken-off character rings the bell; the rest
// of an unfinished sequence is dropped.
void EndInSilence(KeyDecoder& decoder) {
    switch (decoder.At) {
    case KeyDecoder::Escape:
        EmitChar(decoder, 27, decoder.Start);
        break;
    case KeyDecoder::EscapeEscape:
        EmitChar(decoder, 27, decoder.Start);
        EmitChar(decoder, 27, decoder.SecondEscape);
        break;
    case KeyDecoder::Csi:
    case KeyDecoder::Ss3:
        if (decoder.Length == 0 && !decoder.Spoilt) {
            if (decoder.Alt) {
                EmitChar(decoder, 27, decoder.Start);
            }
            EmitAltKey(decoder, decoder.At == KeyDecoder::Csi ? '[' : 'O',
                       decoder.Alt ? decoder.SecondEscape : decoder.Start);
        }
        break;
    case KeyDecoder::Utf8:
        EmitBell(decoder, decoder.Start);
        break;
    default:
        break;
    }
    decoder.At = KeyDecoder::Ground;
}

} // namespace

void ResetKeyDecoder(KeyDecoder& decoder) {
    decoder = KeyDecoder{};
}

bool DecodeByte(KeyDecoder& decoder, Byte byte, std::int64_t time, DecodedKey& out) {
    if (IsSilent(decoder, time)) {
        EndInSilence(decoder);
    }
    switch (decoder.At) {
    case KeyDecoder::Ground:
        DecodeGround(decoder, byte, time);
        break;
    case KeyDecoder::Utf8:
        DecodeCharacterByte(decoder, byte, time);
        break;
    case KeyDecoder::Escape:
        DecodeEscape(decoder, byte, time);
        break;
    case KeyDecoder::EscapeEscape:
        DecodeEscapeEscape(decoder, byte, time);
        break;
    case KeyDecoder::Csi:
    case KeyDecoder::Ss3:
        DecodeSequenceByte(decoder, byte, time);
        break;
    case KeyDecoder::MouseReport:
        DecodeMouseByte(decoder);
        break;
    }
    decoder.Last = time;
    return TakeReadyKey(decoder, out);
}

bool DecodeIdle(KeyDecoder& decoder, std::int64_t now, DecodedKey& out) {
    if (IsSilent(decoder, now)) {
        EndInSilence(decoder);
    }
    return TakeReadyKey(decoder, out);
}

std::int64_t DecoderDeadline(const KeyDecoder& decoder) {
    if (decoder.ReadyCount > 0) {
        return decoder.Ready[decoder.ReadyFirst].Arrival;
    }
    if (decoder.At == KeyDecoder::Ground) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return decoder.Last + EscapeSilenceNs;
}
