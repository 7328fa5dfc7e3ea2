// Terminal key bytes to PC keys. Bytes outside escape sequences are ASCII
// control keys or UTF-8 characters; an ESC starts a CSI (ESC [) or SS3
// (ESC O) sequence, or stands for Alt with the key after it. A sequence is
// read through to its final byte; one this table does not know is dropped,
// so none of its bytes is ever taken for a typed character.
#include "console/terminal/KeyDecoder.h"

#include "console/terminal/Cp437.h"
#include "console/terminal/KeyTables.h"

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
        return LinuxConsoleFunctionKey(final);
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
