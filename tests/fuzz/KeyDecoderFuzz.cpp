// libFuzzer target for the terminal key decoder. The input is read three
// ways:
//  - as (byte, gap) pairs fed straight to the decoder, once as the reader
//    does (idle at every deadline) and once with no idle calls until the end;
//    the rules must hold and both ways must give the same keys;
//  - as (token, gap) pairs, each token a typed character or a key sequence
//    whose keys are known; the keys must come out exactly, so no byte of a
//    sequence is ever typed;
//  - as a recipe for keys made up on the spot: escape sequences of every
//    shape a terminal may send (CSI and SS3 with any parameters,
//    intermediates and final byte, Alt-prefixed, mouse reports, the Linux
//    console's ESC [ [), any valid UTF-8 character, printable ASCII, lone
//    Escs, string controls of any body and terminator, answers to the
//    program's questions (palette entries among them) and bracketed pastes
//    of anything. A sequence gives at most one key and never a character
//    typed from its bytes (a key report of the keyboard enhancement
//    protocol gives the key it names); a
//    character gives its code page 437 code, the one whose glyph it is, or a
//    bell when code page 437 has no such glyph. No byte of a string control,
//    a paste marker or an answer ever reaches the program as a key: a string
//    control gives nothing, an answer one answer, a paste exactly the keys
//    that type its body, each line end in it (CR, LF or CR LF) one Enter.
#include "console/terminal/KeyDecoder.h"

#include "console/terminal/Cp437.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int64_t Ms = 1'000'000;
constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();

void Require(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "decoder rule broken: %s\n", rule);
        std::abort();
    }
}

bool SameKey(const DecodedKey& a, const DecodedKey& b) {
    return a.What == b.What && a.Code == b.Code && a.Scan == b.Scan && a.Arrival == b.Arrival;
}

struct Run {
    KeyDecoder Decoder;
    std::vector<DecodedKey> Keys;
    std::int64_t Now = 0;
    int BytesFed = 0;
    bool IdleAtDeadlines = true;

    void Take(const DecodedKey& key) {
        Require(key.What != DecodedKey::None, "a key handed out is a key");
        Require(key.What != DecodedKey::Extended || (key.Code == 0 && key.Scan != 0),
                "an extended key has code 0 and a scan code");
        Require(key.What != DecodedKey::Char || key.Code != 0,
                "a character is never 0, which would read as an extended key");
        Require(key.Arrival <= Now, "no key before its bytes");
        Require(Keys.empty() || Keys.back().Arrival <= key.Arrival, "keys in order");
        Keys.push_back(key);
        Require(int(Keys.size()) <= BytesFed, "no more keys than bytes");
    }

    void CheckRoom() const {
        Require(Decoder.ReadyCount < ReadyKeyCapacity, "room left for keys waiting");
    }

    void IdleUntil(std::int64_t time) {
        for (int calls = 0;; ++calls) {
            std::int64_t deadline = DecoderDeadline(Decoder);
            if (deadline == Never || deadline >= time) {
                return;
            }
            Require(calls < 8, "the deadline moves on after an idle call");
            Now = deadline > Now ? deadline : Now;
            DecodedKey key;
            if (DecodeIdle(Decoder, Now, key)) {
                Take(key);
            }
            CheckRoom();
        }
    }

    void Feed(Byte byte, std::int64_t time) {
        if (IdleAtDeadlines) {
            IdleUntil(time);
        }
        Now = time;
        ++BytesFed;
        DecodedKey key;
        if (DecodeByte(Decoder, byte, time, key)) {
            Take(key);
        }
        CheckRoom();
        std::int64_t deadline = DecoderDeadline(Decoder);
        Require(deadline == Never || deadline <= time + EscapeSilenceNs,
                "nothing waits longer than the silence");
    }

    void Finish() {
        IdleUntil(Never);
        Require(DecoderDeadline(Decoder) == Never, "silence ends everything");
    }
};

std::int64_t GapOf(Byte gap) {
    return gap < 200 ? gap * Ms / 4 : (gap - 200) * 5 * Ms;
}

void CheckRawBytes(const std::uint8_t* data, std::size_t size) {
    Run atDeadlines;
    Run bytesOnly;
    bytesOnly.IdleAtDeadlines = false;
    ResetKeyDecoder(atDeadlines.Decoder);
    ResetKeyDecoder(bytesOnly.Decoder);
    std::int64_t time = 1000 * Ms;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        time += GapOf(data[i + 1]);
        atDeadlines.Feed(data[i], time);
        bytesOnly.Feed(data[i], time);
    }
    atDeadlines.Finish();
    bytesOnly.Finish();
    Require(atDeadlines.Keys.size() == bytesOnly.Keys.size(), "the same keys whatever the reader");
    for (std::size_t i = 0; i < atDeadlines.Keys.size(); ++i) {
        Require(SameKey(atDeadlines.Keys[i], bytesOnly.Keys[i]),
                "the same keys whatever the reader");
    }
}

struct Token {
    std::vector<Byte> Bytes;
    std::vector<DecodedKey> Keys; // arrival filled in as fed
    bool EndsPending;
    // Where given, the byte each key arrived with (a paste's keys).
    std::vector<int> KeyBytes = {};
};

DecodedKey Char(Byte code) {
    return {DecodedKey::Char, code, 0, 0};
}
DecodedKey Ext(Byte scan) {
    return {DecodedKey::Extended, 0, scan, 0};
}

const std::vector<Token>& Tokens() {
    static const std::vector<Token> tokens = {
        {{0x1b, '[', 'A'}, {Ext(72)}, false},
        {{0x1b, 'O', 'B'}, {Ext(80)}, false},
        {{0x1b, '[', '1', ';', '5', 'D'}, {Ext(115)}, false},
        {{0x1b, '[', '1', '5', ';', '5', '~'}, {Ext(98)}, false},
        {{0x1b, '[', '3', '~'}, {Ext(83)}, false},
        {{0x1b, '[', '7', '^'}, {Ext(119)}, false},
        {{0x1b, '[', '2', '$'}, {Ext(82)}, false},
        {{0x1b, '[', '2', '3', '~'}, {Ext(133)}, false},
        {{0x1b, '[', '[', 'C'}, {Ext(61)}, false},
        {{0x1b, 'O', 'a'}, {Ext(141)}, false},
        {{0x1b, '[', 'a'}, {Ext(72)}, false},
        {{0x1b, 'O', '1', ';', '5', 'P'}, {Ext(94)}, false},
        {{0x1b, 'O', 'M'}, {Char(13)}, false},
        {{0x1b, '[', 'Z'}, {Ext(15)}, false},
        {{0x1b, 0x1b, '[', '1', '2', '~'}, {Ext(105)}, false},
        {{0x1b, 'x'}, {Ext(45)}, false},
        {{0x1b, 0x7f}, {Ext(14)}, false},
        {{0x1b}, {Char(27)}, true},
        {{0x1b, 0x1b}, {Char(27), Char(27)}, true},
        {{0x1c}, {{DecodedKey::Break, 0, 0, 0}}, false},
        {{0x7f}, {Char(8)}, false},
        {{0x0d}, {Char(13)}, false},
        {{0xc3, 0xa9}, {Char(130)}, false},
        {{0xe2, 0x94, 0x80}, {Char(196)}, false},
        {{0xe2, 0x82, 0xac}, {{DecodedKey::Bell, 0, 0, 0}}, false},
        {{0x1b, '[', '9', '9', 'z'}, {}, false},
        {{0x1b, '[', '?', '1', ';', '2', 'c'}, {{DecodedKey::Answer, 0, 0, 0}}, false},
        {{0x1b, '[', '?', '0', 'u'}, {{DecodedKey::Answer, 0, 0, 0}}, false},
        {{0x1b, '[', '2', '0', '0', '~', 'a', 0x1b, 'b', 0x1b, '[', '2', '0', '1', '~'},
         {Char('a'), Char(27), Char('b')},
         false,
         {6, 7, 8}},
        // A line end in a paste is Enter, CR LF one; typed, LF is Ctrl+J.
        {{0x1b, '[', '2', '0', '0', '~', 'a', '\r', '\n', 'b', '\n', 0x1b, '[', '2', '0', '1', '~'},
         {Char('a'), Char(13), Char('b'), Char(13)},
         false,
         {6, 7, 9, 10}},
        {{0x0a}, {Char(10)}, false},
        {{0x1b, ']', '0', ';', 'x', 0x07}, {}, false},
        {{0x1b, 'P', '1', '$', 'r', 0x1b, '\\'}, {}, false},
        {{0x1b, '_', 'G', 0xc2, 0x9c}, {}, false},
        {{0x1b, '[', '2', '7', 'u'}, {Char(27)}, false},
        {{0x1b, '[', '9', '7', ';', '3', 'u'}, {Ext(30)}, false},
        {{0x1b, '[', 'I'}, {}, false},
        {{0x1b, '[', '<', '0', ';', '1', ';', '1', 'M'}, {}, false},
        {{0x1b, '[', 'M', ' ', '!', '!'}, {}, false},
        {{0x1b, '[', '1', 0xc3, 0xa9, '~'}, {}, false},
    };
    return tokens;
}

void CheckTokens(const std::uint8_t* data, std::size_t size) {
    Run run;
    ResetKeyDecoder(run.Decoder);
    std::vector<DecodedKey> expected;
    std::int64_t time = 1000 * Ms;
    bool pending = false;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        Byte choice = data[i];
        std::int64_t gap = GapOf(data[i + 1]);
        time += pending ? EscapeSilenceNs + gap : gap;
        if (choice >= 0x20 && choice < 0x7f) {
            run.Feed(choice, time);
            expected.push_back({DecodedKey::Char, choice, 0, time});
            pending = false;
            continue;
        }
        const Token& token = Tokens()[choice % Tokens().size()];
        std::int64_t start = time;
        std::vector<std::int64_t> byteTimes;
        for (std::size_t b = 0; b < token.Bytes.size(); ++b) {
            // Within a key its bytes come less than 50 ms apart.
            time += b == 0 ? 0 : GapOf(data[i + 1]) % EscapeSilenceNs;
            byteTimes.push_back(time);
            run.Feed(token.Bytes[b], time);
        }
        for (std::size_t k = 0; k < token.Keys.size(); ++k) {
            DecodedKey key = token.Keys[k];
            // ESC ESC: the second Esc arrived with the second byte; a pasted
            // key when its byte did.
            key.Arrival = k == 0 ? start : time;
            expected.push_back(key);
        }
        for (std::size_t k = 0; k < token.KeyBytes.size(); ++k) {
            expected[expected.size() - token.Keys.size() + k].Arrival =
                byteTimes[std::size_t(token.KeyBytes[k])];
        }
        pending = token.EndsPending;
    }
    run.Finish();
    Require(run.Keys.size() == expected.size(), "typed text and sequences come out exactly");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Require(SameKey(run.Keys[i], expected[i]), "typed text and sequences come out exactly");
    }
}

// --- Keys made up from the input ----------------------------------------------------

// The input as a stream of choices; zeros once it runs out.
struct Recipe {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;

    bool More() const { return At < Size; }
    Byte Next() { return At < Size ? Data[At++] : 0; }
    // 0 to `count` - 1.
    int Pick(int count) { return Next() % count; }
};

constexpr Byte Esc = 0x1b;

// Characters that other code page 437 tables give for a code, typed as it.
struct Alternate {
    char32_t Character;
    Byte Code;
};
constexpr Alternate Alternates[] = {{0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}, {0x2208, 0xEE},
                                    {0x25B6, 0x10}, {0x25C0, 0x11}, {0x00A0, 0xFF}};

// Codes whose glyphs would reach the program as another key (Backspace,
// Tab, Ctrl+J, Enter, Esc): refused when typed as characters.
bool IsKeyOfItsOwn(Byte code) {
    return code == 8 || code == 9 || code == 10 || code == 13 || code == 27;
}

bool StandsFor(char32_t character, Byte code) {
    if (LookUpGlyph(code) == character) {
        return true;
    }
    for (const Alternate& alternate : Alternates) {
        if (alternate.Character == character && alternate.Code == code) {
            return true;
        }
    }
    return false;
}

bool Cp437HasTypable(char32_t character) {
    for (int code = 1; code < 255; ++code) {
        if (!IsKeyOfItsOwn(Byte(code)) && StandsFor(character, Byte(code))) {
            return true;
        }
    }
    return false;
}

void AppendUtf8(std::vector<Byte>& bytes, char32_t c) {
    Utf8Glyph glyph = EncodeUtf8(c);
    bytes.insert(bytes.end(), glyph.Bytes, glyph.Bytes + glyph.Length);
}

// Any character beyond ASCII: often a glyph of code page 437 or one of its
// alternates, otherwise any scalar value of two, three or four UTF-8 bytes.
char32_t MakeCharacter(Recipe& recipe) {
    constexpr char32_t Lowest[3] = {0x80, 0x800, 0x10000};
    constexpr char32_t Count[3] = {0x800 - 0x80, 0x10000 - 0x800, 0x110000 - 0x10000};
    switch (int choice = recipe.Pick(5)) {
    case 0: {
        char32_t glyph = LookUpGlyph(recipe.Next());
        return glyph >= 0x80 ? glyph : 0x2302;
    }
    case 1:
        return Alternates[recipe.Pick(int(sizeof Alternates / sizeof Alternates[0]))].Character;
    default: {
        std::uint32_t value =
            std::uint32_t(recipe.Next()) << 16 | std::uint32_t(recipe.Next()) << 8 | recipe.Next();
        char32_t c = Lowest[choice - 2] + value % Count[choice - 2];
        return c >= 0xD800 && c <= 0xDFFF ? c - 0x800 : c; // no surrogates
    }
    }
}

enum class Made { Typed, Csi, Ss3, LoneEscape, Character, String, Answer, Paste };

struct MadeKey {
    Made What;
    std::vector<Byte> Bytes;
    Byte Typed = 0;         // Made::Typed
    char32_t Character = 0; // Made::Character
    // Made::Paste: the keys its body types (code 0: a bell).
    std::vector<Byte> Pasted = {};
};

// ESC [ or ESC O (Alt: ESC ESC [), parameter bytes, intermediates, a final
// byte, each drawn from its whole range.
MadeKey MakeSequence(Recipe& recipe, bool csi) {
    MadeKey key{csi ? Made::Csi : Made::Ss3, {Esc}};
    if (recipe.Pick(4) == 0) {
        key.Bytes.push_back(Esc);
    }
    key.Bytes.push_back(csi ? '[' : 'O');
    int parameters = recipe.Pick(recipe.Pick(8) == 0 ? 40 : 8);
    bool onlyDigits = parameters > 0;
    for (int i = 0; i < parameters; ++i) {
        Byte byte = Byte(0x30 + recipe.Pick(16));
        onlyDigits = onlyDigits && byte <= '9';
        key.Bytes.push_back(byte);
    }
    int intermediates = recipe.Pick(8) == 0 ? 1 + recipe.Pick(2) : 0;
    for (int i = 0; i < intermediates; ++i) {
        Byte byte = Byte(0x20 + recipe.Pick(16));
        // After a plain number, '$' ends the sequence: rxvt's Shift+Insert
        // is ESC [ 2 $.
        key.Bytes.push_back(csi && i == 0 && onlyDigits && byte == '$' ? '#' : byte);
    }
    Byte final = Byte(0x40 + recipe.Pick(0x3F));
    bool pasteStart = csi && intermediates == 0 && parameters == 3 && final == '~' &&
                      std::equal(key.Bytes.end() - 3, key.Bytes.end(), "200");
    key.Bytes.push_back(pasteStart ? Byte('}') : final); // a paste is made on purpose
    bool bare = parameters == 0 && intermediates == 0;
    if (csi && bare && final == 'M') {
        // An X10 mouse report: three bytes of any value above 0x1F follow.
        for (int i = 0; i < 3; ++i) {
            key.Bytes.push_back(Byte(0x20 + recipe.Pick(0xE0)));
        }
    } else if (csi && bare && final == '[') {
        key.Bytes.push_back(Byte(0x40 + recipe.Pick(0x3F))); // ESC [ [ A
    }
    return key;
}

// ESC ] P X ^ or _, a body of any bytes but those that end or break off a
// string control, and one of its terminators. The first byte after the
// introducer comes at once, as a terminal sends it.
MadeKey MakeString(Recipe& recipe) {
    constexpr Byte Introducers[] = {']', 'P', 'X', '^', '_'};
    MadeKey key{Made::String, {Esc, Introducers[recipe.Pick(5)]}};
    int length = recipe.Pick(recipe.Pick(8) == 0 ? 300 : 12);
    for (int i = 0; i < length; ++i) {
        Byte byte = recipe.Next();
        bool ends = byte == 0x07 || byte == 0x18 || byte == 0x1A || byte == Esc || byte == 0x1C ||
                    byte == 0x9C;
        key.Bytes.push_back(ends ? Byte('.') : byte);
    }
    switch (recipe.Pick(4)) {
    case 0:
        key.Bytes.push_back(0x07);
        break;
    case 1:
        key.Bytes.insert(key.Bytes.end(), {Esc, '\\'});
        break;
    case 2:
        key.Bytes.insert(key.Bytes.end(), {0xC2, 0x9C});
        break;
    default:
        // The 8-bit ST: outside a UTF-8 character a lone one ends it.
        key.Bytes.insert(key.Bytes.end(), {'.', 0x9C});
        break;
    }
    return key;
}

// OSC 4 ; n ; rgb:r/g/b with any entry, one to four hex digits a
// component, and BEL or ST.
MadeKey MakePaletteAnswer(Recipe& recipe) {
    MadeKey key{Made::Answer, {Esc, ']', '4', ';'}};
    for (char digit : std::to_string(recipe.Pick(256))) {
        key.Bytes.push_back(Byte(digit));
    }
    for (char c : std::string_view(";rgb:")) {
        key.Bytes.push_back(Byte(c));
    }
    for (int component = 0; component < 3; ++component) {
        if (component > 0) {
            key.Bytes.push_back('/');
        }
        for (int digits = 1 + recipe.Pick(4); digits > 0; --digits) {
            key.Bytes.push_back(Byte("0123456789abcdefABCDEF"[recipe.Pick(22)]));
        }
    }
    if (recipe.Pick(2) == 0) {
        key.Bytes.push_back(0x07);
    } else {
        key.Bytes.insert(key.Bytes.end(), {Esc, '\\'});
    }
    return key;
}

// One of the answers the program's questions get, with any numbers.
MadeKey MakeAnswer(Recipe& recipe) {
    MadeKey key{Made::Answer, {Esc, '['}};
    int form = recipe.Pick(6);
    if (form == 5) {
        return MakePaletteAnswer(recipe);
    }
    if (form == 4) {
        key.Bytes.push_back(recipe.Pick(2) == 0 ? '0' : '3');
        key.Bytes.push_back('n');
        return key;
    }
    key.Bytes.push_back(form == 3 ? '>' : '?');
    int numbers = form == 0 ? 1 : form == 1 ? 2 : 1 + recipe.Pick(12);
    for (int n = 0; n < numbers; ++n) {
        if (n > 0) {
            key.Bytes.push_back(';');
        }
        for (int digits = recipe.Pick(4); digits > 0; --digits) {
            key.Bytes.push_back(Byte('0' + recipe.Pick(10)));
        }
    }
    if (form == 1) {
        key.Bytes.push_back('$');
    }
    key.Bytes.push_back(form == 0 ? 'u' : form == 1 ? 'y' : 'c');
    return key;
}

constexpr Byte PasteEnd[] = {Esc, '[', '2', '0', '1', '~'};

// ESC [ 2 0 0 ~, a body of ASCII bytes (Escs, line ends and the start of
// the end marker among them) and characters, ESC [ 2 0 1 ~.
MadeKey MakePaste(Recipe& recipe) {
    MadeKey key{Made::Paste, {Esc, '[', '2', '0', '0', '~'}};
    int pieces = recipe.Pick(recipe.Pick(8) == 0 ? 200 : 16);
    std::size_t matched = 0; // bytes of the end marker the body ends with
    bool afterReturn = false;
    for (int i = 0; i < pieces; ++i) {
        int choice = recipe.Pick(7);
        if (choice == 0) {
            char32_t character = MakeCharacter(recipe);
            Byte code = 0;
            for (int c = 1; c < 256 && code == 0; ++c) {
                if (!IsKeyOfItsOwn(Byte(c)) && StandsFor(character, Byte(c))) {
                    code = Byte(c);
                }
            }
            AppendUtf8(key.Bytes, character);
            key.Pasted.push_back(code); // 0: not in code page 437, a bell
            matched = 0;
            afterReturn = false;
            continue;
        }
        // Often the next byte of the end marker, so that pastes hold its
        // beginnings; never the whole of it. Often a line end.
        Byte byte = choice == 1   ? PasteEnd[matched]
                    : choice == 2 ? Byte(recipe.Pick(2) == 0 ? '\r' : '\n')
                                  : Byte(1 + recipe.Pick(0x7F));
        if (byte == 0x1C || (matched == 5 && byte == '~')) {
            byte = 'x';
        }
        matched = byte == PasteEnd[matched] ? matched + 1 : byte == Esc ? 1 : 0;
        key.Bytes.push_back(byte);
        if (byte != '\n' || !afterReturn) { // CR LF is one line end
            key.Pasted.push_back(byte == 0x7F ? 8 : byte == '\n' ? 13 : byte);
        }
        afterReturn = byte == '\r';
    }
    key.Bytes.insert(key.Bytes.end(), PasteEnd, PasteEnd + 6);
    return key;
}

MadeKey MakeKey(Recipe& recipe) {
    switch (recipe.Pick(8)) {
    case 0: {
        Byte typed = Byte(0x20 + recipe.Pick(0x5F));
        return {Made::Typed, {typed}, typed};
    }
    case 1:
        return MakeSequence(recipe, true);
    case 2:
        return MakeSequence(recipe, false);
    case 3:
        return {Made::LoneEscape, {Esc}};
    case 4:
        return MakeString(recipe);
    case 5:
        return MakeAnswer(recipe);
    case 6:
        return MakePaste(recipe);
    default: {
        MadeKey key{Made::Character, {}};
        key.Character = MakeCharacter(recipe);
        AppendUtf8(key.Bytes, key.Character);
        return key;
    }
    }
}

// A keypad key in application mode types one of these.
bool IsKeypadCharacter(Byte code) {
    return (code >= '0' && code <= '9') || code == '*' || code == '+' || code == ',' ||
           code == '-' || code == '.' || code == '/' || code == '=' || code == 13 || code == 9;
}

void CheckMadeKey(const MadeKey& made, const DecodedKey* keys, std::size_t count) {
    switch (made.What) {
    case Made::Typed:
        Require(count == 1 && keys[0].What == DecodedKey::Char && keys[0].Code == made.Typed,
                "a printable character is itself");
        return;
    case Made::LoneEscape:
        Require(count == 1 && keys[0].What == DecodedKey::Char && keys[0].Code == 27,
                "an Esc with silence after it is Esc");
        return;
    case Made::Csi:
    case Made::Ss3: {
        bool alt = made.Bytes[1] == Esc;
        if (count > 0 && keys[count - 1].What == DecodedKey::Answer) {
            // The terminal's answer to a question: no key, but an Esc just
            // before it stays Esc.
            Require(made.What == Made::Csi && count == (alt ? 2u : 1u) &&
                        (!alt || (keys[0].What == DecodedKey::Char && keys[0].Code == 27)),
                    "an answer is no key, and an Esc before it is Esc");
            return;
        }
        Require(count <= 1, "a sequence is at most one key");
        if (count == 0 || keys[0].What == DecodedKey::Extended ||
            keys[0].What == DecodedKey::Answer) {
            return;
        }
        if (made.What == Made::Csi && made.Bytes.back() == 'u') {
            // A key report names its key, which may be a character.
            Require(keys[0].What == DecodedKey::Char || keys[0].What == DecodedKey::Break,
                    "a key report is a key");
            return;
        }
        Require(made.What == Made::Ss3 && !alt && keys[0].What == DecodedKey::Char &&
                    IsKeypadCharacter(keys[0].Code),
                "no byte of a sequence is typed: a sequence gives an extended key, or an "
                "SS3 keypad key its character");
        return;
    }
    case Made::String:
        Require(count == 0, "no byte of a string control reaches the program");
        return;
    case Made::Answer:
        Require(count == 1 && keys[0].What == DecodedKey::Answer,
                "an answer is an answer, never a key");
        return;
    case Made::Paste:
        Require(count == made.Pasted.size(), "a paste types its body, no more, no less");
        for (std::size_t k = 0; k < count; ++k) {
            bool bell = made.Pasted[k] == 0;
            Require(bell ? keys[k].What == DecodedKey::Bell
                         : keys[k].What == DecodedKey::Char && keys[k].Code == made.Pasted[k],
                    "a pasted byte is the key that types it, and a marker none");
        }
        return;
    case Made::Character:
        Require(count == 1, "a character is one key or one bell");
        if (keys[0].What == DecodedKey::Char) {
            Require(!IsKeyOfItsOwn(keys[0].Code) && StandsFor(made.Character, keys[0].Code),
                    "a character typed is its code page 437 code");
        } else {
            Require(keys[0].What == DecodedKey::Bell && !Cp437HasTypable(made.Character),
                    "only a character code page 437 lacks is dropped with a bell");
        }
        return;
    }
}

void CheckMadeKeys(const std::uint8_t* data, std::size_t size) {
    Recipe recipe{data, size};
    Run run;
    ResetKeyDecoder(run.Decoder);
    std::int64_t time = 1000 * Ms;
    while (recipe.More()) {
        MadeKey made = MakeKey(recipe);
        std::size_t before = run.Keys.size();
        time += GapOf(recipe.Next());
        for (std::size_t b = 0; b < made.Bytes.size(); ++b) {
            time += b == 0 ? 0 : GapOf(recipe.Next()) % EscapeSilenceNs;
            run.Feed(made.Bytes[b], time);
        }
        if (made.What == Made::LoneEscape) {
            run.IdleUntil(Never);
            time = std::max(time + EscapeSilenceNs + GapOf(recipe.Next()), run.Now);
        }
        // Keys due at once (an Esc and the answer after it end on one byte).
        run.IdleUntil(time + 1);
        Require(DecoderDeadline(run.Decoder) == Never, "a finished key leaves nothing pending");
        CheckMadeKey(made, run.Keys.data() + before, run.Keys.size() - before);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckRawBytes(data, size);
    CheckTokens(data, size);
    CheckMadeKeys(data, size);
    return 0;
}
