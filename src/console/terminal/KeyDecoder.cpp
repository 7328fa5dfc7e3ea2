// Terminal key bytes to PC keys. Bytes outside escape sequences are ASCII
// control keys or UTF-8 characters; an ESC starts a CSI (ESC [) or SS3
// (ESC O) sequence or a string control (OSC, DCS, APC, PM, SOS), or stands
// for Alt with the key after it. A sequence is read through to its final
// byte and a string control to its end; one that stands for no key (nor for
// an answer) is dropped, so none of its bytes is ever taken for a typed
// character. Inside a bracketed paste every byte is the key that types it,
// and a line end, CR, LF or CR LF, is one Enter.
#include "console/terminal/KeyDecoder.h"

#include "console/terminal/Cp437.h"
#include "console/terminal/KeySequences.h"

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

// An answer that came right after a lone Esc leaves that Esc a key of its
// own: the Esc is not Alt for the answer.
void EmitAnswer(KeyDecoder& decoder, const SequenceMeaning& meaning) {
    if (decoder.Alt) {
        EmitChar(decoder, 27, decoder.Start);
    }
    DecodedKey key{DecodedKey::Answer, 0, 0, decoder.Alt ? decoder.SecondEscape : decoder.Start};
    key.Answered = meaning.Answered;
    std::copy(meaning.Numbers, meaning.Numbers + AnswerNumberCapacity, key.Numbers);
    key.NumberCount = meaning.NumberCount;
    Emit(decoder, key);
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
        if (!decoder.InPaste) {
            DecodeGround(decoder, byte, time);
        }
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

// A key of the keyboard enhancement protocol: `code` is the Unicode value of
// the key's base character (Esc 27, Enter 13, Tab 9, Backspace 127) or the
// protocol's number for a keypad key. The rest of its numbers, for
// functional keys beyond these and characters beyond ASCII, give nothing on
// a PC with these modifiers.
void EmitReportedKey(KeyDecoder& decoder, int code, int modifiers) {
    SequenceKey keypad = ReportedKeypadKey(code);
    if (keypad.Codes != nullptr || keypad.Character != 0) {
        EmitSequenceKey(decoder, WithModifiers(keypad, modifiers));
        return;
    }
    if (code < 0 || code > 127) {
        return;
    }
    modifiers |= decoder.Alt ? AltBit : 0;
    if (code == '\t' && modifiers != 0) {
        EmitSequenceKey(decoder, WithModifiers(LetterKey('Z'), modifiers)); // as Shift+Tab
        return;
    }
    int byte = code;
    if (modifiers & CtrlBit) {
        byte = ControlByte(code);
    } else if ((modifiers & ShiftBit) && code >= 'a' && code <= 'z') {
        byte = code - 'a' + 'A';
    }
    if (byte < 0) {
        return;
    }
    if (modifiers & AltBit) {
        EmitAltKey(decoder, Byte(byte), decoder.Start);
    } else if (byte == 0x7F && (modifiers & CtrlBit)) {
        EmitChar(decoder, 0x7F, decoder.Start); // Ctrl+Backspace types DEL
    } else {
        EmitAsciiKey(decoder, Byte(byte), decoder.Start);
    }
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

// After ESC: OSC, DCS, SOS, PM, APC.
bool IsStringIntroducer(Byte byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

void DecodeEscape(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if (byte == EscapeCode) {
        decoder.At = KeyDecoder::EscapeEscape;
        decoder.SecondEscape = time;
    } else if (byte == '[') {
        BeginSequence(decoder, KeyDecoder::Csi);
    } else if (byte == 'O') {
        BeginSequence(decoder, KeyDecoder::Ss3);
    } else if (IsStringIntroducer(byte)) {
        decoder.At = KeyDecoder::StringStart;
        decoder.Bytes[0] = byte;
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
    SequenceMeaning meaning = csi ? ReadCsi(decoder.Bytes, decoder.Length, final)
                                  : ReadSs3(decoder.Bytes, decoder.Length, final);
    switch (meaning.What) {
    case SequenceMeaning::LegacyKey:
        EmitSequenceKey(decoder, meaning.Key);
        return;
    case SequenceMeaning::ReportedKey:
        EmitReportedKey(decoder, meaning.Code, meaning.Modifiers);
        return;
    case SequenceMeaning::Answer:
        EmitAnswer(decoder, meaning);
        return;
    case SequenceMeaning::PasteStart:
        decoder.InPaste = true;
        decoder.MarkerMatched = 0;
        decoder.PastedReturn = false;
        return;
    case SequenceMeaning::MouseReport:
        decoder.At = KeyDecoder::MouseReport;
        decoder.Awaited = 3;
        return;
    case SequenceMeaning::Nothing:
        return;
    }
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

// --- String controls -----------------------------------------------------------------------

constexpr Byte BellCode = 0x07;
constexpr Byte CancelCode = 0x18;     // CAN
constexpr Byte SubstituteCode = 0x1A; // SUB
constexpr Byte StringTerminator = 0x9C;

// CAN, SUB, or a break: nothing of the string counts.
void CancelString(KeyDecoder& decoder) {
    decoder.At = KeyDecoder::Ground;
}

// Ended as it should be: a DCS or an OSC may be the answer to a question,
// when all of it was kept.
void EndString(KeyDecoder& decoder) {
    decoder.At = KeyDecoder::Ground;
    Byte introducer = decoder.Bytes[0];
    if ((introducer != 'P' && introducer != ']') || decoder.StringLength != decoder.Length - 1) {
        return;
    }
    const Byte* body = decoder.Bytes + 1;
    SequenceMeaning meaning =
        introducer == 'P' ? ReadDcs(body, decoder.Length - 1) : ReadOsc(body, decoder.Length - 1);
    if (meaning.What == SequenceMeaning::Answer) {
        EmitAnswer(decoder, meaning);
    }
}

// The first bytes of the body after the introducer, as many as fit.
void KeepStringByte(KeyDecoder& decoder, Byte byte) {
    if (decoder.Length < SequenceCapacity) {
        decoder.Bytes[decoder.Length++] = byte;
    }
}

// A byte of a string control's body. It ends at BEL or ST (ESC \, or the
// 8-bit ST, alone or as UTF-8 C2 9C; inside a UTF-8 character 9C is one of
// its bytes); CAN and SUB cancel it, and an ESC that no backslash follows
// starts a sequence of its own. Ctrl+\ is still the break key. The body is
// counted; only its first bytes are kept, enough for an answer.
void DecodeStringByte(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    bool endsCharacter = decoder.Awaited == 1 && decoder.CodePoint == 0xC2;
    if (byte == CancelCode || byte == SubstituteCode) {
        CancelString(decoder);
        return;
    }
    if (byte == BellCode || (byte == StringTerminator && (decoder.Awaited == 0 || endsCharacter))) {
        EndString(decoder);
        return;
    }
    if (byte == EscapeCode) {
        decoder.At = KeyDecoder::StringEscape;
        decoder.SecondEscape = time;
        return;
    }
    if (byte == QuitCode) {
        EmitBreak(decoder, time);
        CancelString(decoder);
        return;
    }
    if (byte >= 0xC0) {
        decoder.CodePoint = byte;
        decoder.Awaited = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    } else if (byte >= 0x80 && decoder.Awaited > 0) {
        --decoder.Awaited;
    } else {
        decoder.Awaited = 0;
    }
    if (decoder.StringLength < std::numeric_limits<std::int64_t>::max()) {
        ++decoder.StringLength;
    }
    KeepStringByte(decoder, byte);
}

// The first byte after the introducer: a string control after all.
void BeginString(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    decoder.At = KeyDecoder::ControlString;
    decoder.Length = 1; // the introducer
    decoder.StringLength = 0;
    decoder.Awaited = 0;
    decoder.CodePoint = 0;
    DecodeStringByte(decoder, byte, time);
}

void DecodeStringEscape(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if (byte == '\\') {
        EndString(decoder);
        return;
    }
    BeginStage(decoder, KeyDecoder::Escape, decoder.SecondEscape);
    DecodeEscape(decoder, byte, time);
}

// --- Bracketed paste ----------------------------------------------------------------------

constexpr Byte PasteEndMarker[] = {EscapeCode, '[', '2', '0', '1', '~'};
constexpr int PasteEndLength = int(sizeof PasteEndMarker);

// A pasted byte is the key that types it: ESC the Esc key, DEL Backspace,
// a UTF-8 character its code page 437 code; a line end is Enter whichever
// way the terminal ends its lines, CR (most), LF (kitty, alacritty) or
// CR LF, and whatever reads split it into. (Ctrl+J typed outside a paste
// stays code 10.)
void TypePastedByte(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    bool sameLineEnd = decoder.PastedReturn && byte == '\n';
    decoder.PastedReturn = byte == '\r';
    if (sameLineEnd) {
        return;
    }
    if (byte == '\n') {
        EmitChar(decoder, 13, time);
    } else if (byte == EscapeCode) {
        EmitChar(decoder, 27, time);
    } else if (byte >= 0x80) {
        BeginCharacter(decoder, byte, time, false);
    } else {
        EmitAsciiKey(decoder, byte, time);
    }
}

// Inside a paste no byte waits for time: an ESC is held only while the bytes
// after it may still be the end marker, and typed when they are not.
void DecodePasteByte(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if (decoder.At == KeyDecoder::Utf8) {
        DecodeCharacterByte(decoder, byte, time);
        if ((byte & 0xC0) == 0x80) {
            return;
        }
    }
    if (decoder.MarkerMatched > 0) {
        if (byte == PasteEndMarker[decoder.MarkerMatched]) {
            if (++decoder.MarkerMatched == PasteEndLength) {
                decoder.InPaste = false;
                decoder.MarkerMatched = 0;
            }
            return;
        }
        for (int i = 0; i < decoder.MarkerMatched; ++i) {
            TypePastedByte(decoder, PasteEndMarker[i], decoder.MarkerStart);
        }
        decoder.MarkerMatched = 0;
    }
    if (byte == EscapeCode) {
        decoder.MarkerMatched = 1;
        decoder.MarkerStart = time;
        return;
    }
    TypePastedByte(decoder, byte, time);
}

// --- Silence ------------------------------------------------------------------------------

// Whether time decides anything now: not in the ground state, not inside a
// string control (an ST split across reads is still an ST) or a paste.
bool WaitsForSilence(const KeyDecoder& decoder) {
    return decoder.At != KeyDecoder::Ground && decoder.At != KeyDecoder::ControlString &&
           decoder.At != KeyDecoder::StringEscape && !decoder.InPaste;
}

bool IsSilent(const KeyDecoder& decoder, std::int64_t now) {
    return WaitsForSilence(decoder) && now - decoder.Last >= EscapeSilenceNs;
}

// What was pending when the silence came: a lone ESC is Esc; ESC [ or ESC O
// alone were Alt+[ or Alt+O, and a string introducer alone Alt with its key;
// a broken-off character rings the bell; the rest of an unfinished sequence
// is dropped.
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
    case KeyDecoder::StringStart:
        EmitAltKey(decoder, decoder.Bytes[0], decoder.Start);
        break;
    case KeyDecoder::Utf8:
        EmitBell(decoder, decoder.Start);
        break;
    default:
        break;
    }
    decoder.At = KeyDecoder::Ground;
}

void DecodeAtStage(KeyDecoder& decoder, Byte byte, std::int64_t time) {
    if (decoder.InPaste) {
        DecodePasteByte(decoder, byte, time);
        return;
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
    case KeyDecoder::StringStart:
        BeginString(decoder, byte, time);
        break;
    case KeyDecoder::ControlString:
        DecodeStringByte(decoder, byte, time);
        break;
    case KeyDecoder::StringEscape:
        DecodeStringEscape(decoder, byte, time);
        break;
    }
}

} // namespace

void ResetKeyDecoder(KeyDecoder& decoder) {
    decoder = KeyDecoder{};
}

bool DecodeByte(KeyDecoder& decoder, Byte byte, std::int64_t time, DecodedKey& out) {
    if (IsSilent(decoder, time)) {
        EndInSilence(decoder);
    }
    DecodeAtStage(decoder, byte, time);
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
    return SilenceDueAt(decoder);
}

std::int64_t SilenceDueAt(const KeyDecoder& decoder) {
    if (!WaitsForSilence(decoder)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return decoder.Last + EscapeSilenceNs;
}

void TakeAsFollowingOn(KeyDecoder& decoder, std::int64_t time) {
    if (WaitsForSilence(decoder)) {
        decoder.Last = std::max(decoder.Last, time);
    }
}
