// The decoder's rules beyond what the recorded terminals send: split reads,
// Esc timing, sequences it does not know, UTF-8, and the other forms of the
// extended keys.
#include "DecoderHarness.h"

#include <cctype>
#include <string>

namespace {

struct DecoderCase {
    std::string Name;
    std::vector<Step> Input;
    std::vector<Key> Expected;
};

void PrintTo(const DecoderCase& c, std::ostream* out) {
    *out << c.Name;
}

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// The bytes of `text` as the cases write them.
std::string Hex(std::string_view text) {
    std::string hex;
    for (char c : text) {
        constexpr char Digits[] = "0123456789abcdef";
        hex += Digits[(static_cast<unsigned char>(c) >> 4) & 15];
        hex += Digits[c & 15];
        hex += ' ';
    }
    return hex;
}

const std::vector<DecoderCase> Cases = {
    // Split reads: bytes of one key that straggle in under 50 ms apart.
    {"CSI arrow a byte at a time", {{"1b"}, {"5b", 10}, {"41", 10}}, {ExtKey(72)}},
    {"modified key with 49 ms gaps",
     {{"1b"}, {"5b", 49}, {"31", 49}, {"3b", 49}, {"35", 49}, {"44", 49}},
     {ExtKey(115)}},
    {"e-acute across two reads", {{"c3"}, {"a9", 20}}, {CharKey(130)}},
    {"box drawing across three reads", {{"e2"}, {"94", 5}, {"80", 5}}, {CharKey(196)}},
    {"rxvt Alt+F2 in pieces", {{"1b"}, {"1b", 3}, {"5b 31 32", 3}, {"7e", 3}}, {ExtKey(105)}},

    // Esc timing.
    {"Esc, silence, a", {{"1b"}, {"61", 60}}, {EscKey(), CharKey('a')}},
    {"ESC a within 10 ms is Alt+A", {{"1b"}, {"61", 10}}, {ExtKey(30)}},
    {"ESC a 49 ms apart is Alt+A", {{"1b"}, {"61", 49}}, {ExtKey(30)}},
    {"ESC a 50 ms apart is Esc, a", {{"1b"}, {"61", 50}}, {EscKey(), CharKey('a')}},
    {"ESC at the end of the input", {{"1b"}}, {EscKey()}},
    {"ESC ESC is Esc Esc", {{"1b 1b"}}, {EscKey(), EscKey()}},
    {"Esc held down (repeating every 30 ms)",
     {{"1b"}, {"1b", 30}, {"1b", 30}, {"1b", 30}},
     {EscKey(), EscKey(), EscKey(), EscKey()}},
    {"Esc, silence, Up", {{"1b"}, {"1b 5b 41", 60}}, {EscKey(), ExtKey(72)}},
    {"ESC ESC [ A is Alt+Up", {{"1b 1b 5b 41"}}, {ExtKey(152)}},
    {"ESC ESC x is Esc, Alt+X", {{"1b 1b 78"}}, {EscKey(), ExtKey(45)}},
    {"ESC ESC ESC x", {{"1b 1b 1b 78"}}, {EscKey(), EscKey(), ExtKey(45)}},
    {"ESC O alone is Alt+O", {{"1b 4f"}}, {ExtKey(24)}},
    {"ESC O, silence, A", {{"1b 4f"}, {"41", 60}}, {ExtKey(24), CharKey('A')}},
    {"ESC ESC O alone is Esc, Alt+O", {{"1b 1b 4f"}}, {EscKey(), ExtKey(24)}},
    {"ESC [ alone gives nothing (Alt+[ has no PC code)", {{"1b 5b"}, {"78", 60}}, {CharKey('x')}},
    {"unfinished sequence dropped after silence", {{"1b 5b 31 3b"}, {"41", 60}}, {CharKey('A')}},

    // Sequences the decoder does not know are read through and dropped.
    {"unknown final", {{"1b 5b 39 39 7a 6b"}}, {CharKey('k')}},
    // A "$" ends only a short, clean rxvt form: in an over-long or spoilt
    // sequence it is an intermediate, and the real final byte is dropped too.
    {"over-long digits then $ and a final",
     {{"1b 5b 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 "
       "33 33 33 33 33 33 33 33 33 33 33 33 3a 3f 31 24 73 6b"}},
     {CharKey('k')}},
    {"spoilt sequence with $", {{"1b 5b 33 c3 24 73 6b"}}, {CharKey('k')}},
    {"focus in and out", {{"1b 5b 49 1b 5b 4f 21"}}, {CharKey('!')}},
    {"SGR mouse press and release",
     {{"1b 5b 3c 30 3b 31 32 3b 35 4d 1b 5b 3c 30 3b 31 32 3b 35 6d 71"}},
     {CharKey('q')}},
    {"X10 mouse report and its three bytes", {{"1b 5b 4d 20 21 21 71"}}, {CharKey('q')}},
    {"unknown tilde number", {{"1b 5b 39 39 7e 71"}}, {CharKey('q')}},
    {"too many parameters", {{"1b 5b 31 3b 32 3b 33 3b 34 3b 35 7e 71"}}, {CharKey('q')}},
    {"unknown SS3 final", {{"1b 4f 7a 71"}}, {CharKey('q')}},
    {"xterm's modifyOtherKeys form", {{"1b 5b 32 37 3b 35 3b 31 33 7e 71"}}, {CharKey('q')}},
    {"Linux console form with an unknown letter", {{"1b 5b 5b 46 71"}}, {CharKey('q')}},
    {"a UTF-8 character inside a sequence", {{"1b 5b 31 c3 a9 7e 71"}}, {CharKey('q')}},
    {"over-long sequence up to its final byte",
     {{"1b 5b " + Repeat("31 ", 40) + "41 7a"}},
     {CharKey('z')}},
    {"over-long sequence of parameters, split",
     {{"1b 5b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b"},
      {"31 3b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b 31 3b", 10},
      {"35 7e 7a", 10}},
     {CharKey('z')}},
    {"control key breaks off a sequence", {{"1b 5b 31 3b 0d"}}, {CharKey(13)}},
    {"break key breaks off a sequence", {{"1b 5b 32 1c"}}, {BreakKey()}},
    {"ESC breaks off a sequence", {{"1b 5b 31 1b 5b 42"}}, {ExtKey(80)}},

    // UTF-8 characters.
    {"e-acute", {{"c3 a9"}}, {CharKey(130)}},
    {"n-tilde", {{"c3 b1"}}, {CharKey(164)}},
    {"pound", {{"c2 a3"}}, {CharKey(156)}},
    {"a-acute (xterm's Alt+a without ESC-prefixed Alt)", {{"c3 a1"}}, {CharKey(160)}},
    {"box drawing light horizontal", {{"e2 94 80"}}, {CharKey(196)}},
    {"bullet operator", {{"e2 88 99"}}, {CharKey(249)}},
    {"full block", {{"e2 96 88"}}, {CharKey(219)}},
    {"sharp s", {{"c3 9f"}}, {CharKey(225)}},
    {"beta for sharp s", {{"ce b2"}}, {CharKey(225)}},
    {"Greek mu for micro", {{"ce bc"}}, {CharKey(230)}},
    {"ohm sign for omega", {{"e2 84 a6"}}, {CharKey(234)}},
    {"element of for epsilon", {{"e2 88 88"}}, {CharKey(238)}},
    {"right-pointing triangles", {{"e2 96 b6 e2 96 ba"}}, {CharKey(16), CharKey(16)}},
    {"left-pointing triangle", {{"e2 97 80"}}, {CharKey(17)}},
    {"no-break space", {{"c2 a0"}}, {CharKey(255)}},
    {"space", {{"20"}}, {CharKey(32)}},
    {"smiley glyph types code 1", {{"e2 98 ba"}}, {CharKey(1)}},
    {"house glyph types code 127", {{"e2 8c 82"}}, {CharKey(127)}},
    {"glyphs of Backspace, Tab, Ctrl+J, Enter, Esc refused",
     {{"e2 97 98 e2 97 8b e2 97 99 e2 99 aa e2 86 90"}},
     {BellKey(), BellKey(), BellKey(), BellKey(), BellKey()}},
    {"euro sign is not in code page 437", {{"e2 82 ac"}}, {BellKey()}},
    {"emoji", {{"f0 9f 98 80"}}, {BellKey()}},
    {"cedilla", {{"c2 b8"}}, {BellKey()}},
    {"C1 control", {{"c2 9b 41"}}, {BellKey(), CharKey('A')}},
    {"stray continuation byte", {{"80 61"}}, {BellKey(), CharKey('a')}},
    {"lead byte broken off by a letter", {{"c3 61"}}, {BellKey(), CharKey('a')}},
    {"lead byte broken off by a sequence", {{"e2 94 1b 5b 41"}}, {BellKey(), ExtKey(72)}},
    {"lead byte at the end of the input", {{"c3"}}, {BellKey()}},
    {"overlong slash", {{"c0 af"}}, {BellKey()}},
    {"overlong three-byte NUL", {{"e0 80 80"}}, {BellKey()}},
    {"surrogate", {{"ed a0 80"}}, {BellKey()}},
    {"beyond U+10FFFF", {{"f4 90 80 80"}}, {BellKey()}},
    {"byte never in UTF-8", {{"ff 62"}}, {BellKey(), CharKey('b')}},

    // Control keys.
    {"Ctrl+\\ is the break key", {{"1c"}}, {BreakKey()}},
    {"DEL and BS are Backspace", {{"7f 08"}}, {CharKey(8), CharKey(8)}},
    {"Ctrl+J", {{"0a"}}, {CharKey(10)}},
    {"Enter", {{"0d"}}, {CharKey(13)}},
    {"Tab", {{"09"}}, {CharKey(9)}},
    {"Ctrl+C, Ctrl+Q, Ctrl+S, Ctrl+V, Ctrl+Z",
     {{"03 11 13 16 1a"}},
     {CharKey(3), CharKey(17), CharKey(19), CharKey(22), CharKey(26)}},
    {"Ctrl+] Ctrl+^ Ctrl+_", {{"1d 1e 1f"}}, {CharKey(29), CharKey(30), CharKey(31)}},
    {"Ctrl+@ is 0 then scan 3", {{"00"}}, {ExtKey(3)}},

    // ESC-prefixed Alt.
    {"Alt+Q, Alt+P, Alt+L, Alt+M",
     {{"1b 71"}, {"1b 50", 60}, {"1b 6c", 60}, {"1b 6d", 60}},
     {ExtKey(16), ExtKey(25), ExtKey(38), ExtKey(50)}},
    {"Alt+digits, minus and equals",
     {{"1b 31"}, {"1b 39", 60}, {"1b 30", 60}, {"1b 2d", 60}, {"1b 3d", 60}},
     {ExtKey(120), ExtKey(128), ExtKey(129), ExtKey(130), ExtKey(131)}},
    {"Alt+Backspace (DEL and BS)", {{"1b 7f"}, {"1b 08", 60}}, {ExtKey(14), ExtKey(14)}},
    {"Alt+Enter", {{"1b 0d"}}, {ExtKey(28)}},
    {"Alt+Tab", {{"1b 09"}}, {ExtKey(165)}},
    {"Alt+Space types a space", {{"1b 20"}}, {CharKey(32)}},
    {"Alt+Ctrl+\\ is still the break key", {{"1b 1c"}}, {BreakKey()}},
    {"Alt with a key a PC gives nothing for", {{"1b 3b 1b 01 1b c3 a9 7a"}}, {CharKey('z')}},

    // Keypad keys in application mode: the digits' and point's forms come
    // only with NumLock off.
    {"keypad Enter", {{"1b 4f 4d"}}, {CharKey(13)}},
    {"keypad digits without NumLock",
     {{"1b 4f 70 1b 4f 71 1b 4f 72 1b 4f 73 1b 4f 74 1b 4f 76 1b 4f 77 1b 4f 78 1b 4f 79"}},
     {ExtKey(82), ExtKey(79), ExtKey(80), ExtKey(81), ExtKey(75), ExtKey(77), ExtKey(71),
      ExtKey(72), ExtKey(73)}},
    {"keypad point without NumLock is Delete", {{"1b 4f 6e"}}, {ExtKey(83)}},
    {"keypad operators",
     {{"1b 4f 6a 1b 4f 6b 1b 4f 6d 1b 4f 6f"}},
     {CharKey('*'), CharKey('+'), CharKey('-'), CharKey('/')}},
    {"keypad 5 without NumLock gives nothing", {{"1b 5b 45 1b 4f 45 1b 4f 75 7a"}}, {CharKey('z')}},

    // xterm's modifier parameters.
    {"Shift+Delete", {{"1b 5b 33 3b 32 7e"}}, {ExtKey(83)}},
    {"Ctrl+Delete", {{"1b 5b 33 3b 35 7e"}}, {ExtKey(147)}},
    {"Alt+Insert", {{"1b 5b 32 3b 33 7e"}}, {ExtKey(162)}},
    {"Ctrl+PgUp, Ctrl+PgDn", {{"1b 5b 35 3b 35 7e 1b 5b 36 3b 35 7e"}}, {ExtKey(132), ExtKey(118)}},
    {"Alt+PgUp, Alt+PgDn", {{"1b 5b 35 3b 33 7e 1b 5b 36 3b 33 7e"}}, {ExtKey(153), ExtKey(161)}},
    {"Ctrl+Up, Ctrl+Down", {{"1b 5b 31 3b 35 41 1b 5b 31 3b 35 42"}}, {ExtKey(141), ExtKey(145)}},
    {"Alt+arrows",
     {{"1b 5b 31 3b 33 41 1b 5b 31 3b 33 42 1b 5b 31 3b 33 44 1b 5b 31 3b 33 43"}},
     {ExtKey(152), ExtKey(160), ExtKey(155), ExtKey(157)}},
    {"Alt+Home, Alt+End", {{"1b 5b 31 3b 33 48 1b 5b 31 3b 33 46"}}, {ExtKey(151), ExtKey(159)}},
    {"Alt wins over Ctrl, Ctrl over Shift",
     {{"1b 5b 31 3b 37 42 1b 5b 31 3b 36 43"}},
     {ExtKey(160), ExtKey(116)}},
    {"Shift, Ctrl, Alt with F11 and F12",
     {{"1b 5b 32 33 3b 32 7e 1b 5b 32 34 3b 35 7e 1b 5b 32 34 3b 33 7e"}},
     {ExtKey(135), ExtKey(138), ExtKey(140)}},
    {"Ctrl+F1, Alt+F4, Shift+F10",
     {{"1b 5b 31 3b 35 50 1b 5b 31 3b 33 53 1b 5b 32 31 3b 32 7e"}},
     {ExtKey(94), ExtKey(107), ExtKey(93)}},
    {"SS3 forms with a modifier",
     {{"1b 4f 35 50 1b 4f 31 3b 32 51 1b 4f 32 52"}},
     {ExtKey(94), ExtKey(85), ExtKey(86)}},
    {"kitty's sub-parameters are ignored", {{"1b 5b 31 3b 35 3a 31 44"}}, {ExtKey(115)}},
    {"Home and End, every form",
     {{"1b 5b 48 1b 4f 48 1b 5b 31 7e 1b 5b 37 7e 1b 5b 46 1b 4f 46 1b 5b 34 7e 1b 5b 38 7e"}},
     {ExtKey(71), ExtKey(71), ExtKey(71), ExtKey(71), ExtKey(79), ExtKey(79), ExtKey(79),
      ExtKey(79)}},
    {"Shift+Tab", {{"1b 5b 5a"}}, {ExtKey(15)}},

    // rxvt's forms.
    {"Ctrl+arrows",
     {{"1b 4f 61 1b 4f 62 1b 4f 63 1b 4f 64"}},
     {ExtKey(141), ExtKey(145), ExtKey(116), ExtKey(115)}},
    {"Shift+arrows",
     {{"1b 5b 61 1b 5b 62 1b 5b 63 1b 5b 64"}},
     {ExtKey(72), ExtKey(80), ExtKey(77), ExtKey(75)}},
    {"Ctrl+ and Shift+ Home, End, Insert, Delete, PgUp",
     {{"1b 5b 37 5e 1b 5b 38 24 1b 5b 32 24 1b 5b 33 5e 1b 5b 35 5e 1b 5b 32 5e"}},
     {ExtKey(119), ExtKey(79), ExtKey(82), ExtKey(147), ExtKey(132), ExtKey(146)}},
    {"Shift+F11, Ctrl+F12", {{"1b 5b 32 33 24 1b 5b 32 34 5e"}}, {ExtKey(135), ExtKey(138)}},
    {"Shift+F3 to Shift+F10 (F13-F20)",
     {{"1b 5b 32 35 7e 1b 5b 32 36 7e 1b 5b 32 38 7e 1b 5b 32 39 7e "
       "1b 5b 33 31 7e 1b 5b 33 32 7e 1b 5b 33 33 7e 1b 5b 33 34 7e"}},
     {ExtKey(86), ExtKey(87), ExtKey(88), ExtKey(89), ExtKey(90), ExtKey(91), ExtKey(92),
      ExtKey(93)}},
    {"Ctrl+Shift forms are Ctrl", {{"1b 5b 32 35 5e 1b 5b 31 31 40"}}, {ExtKey(96), ExtKey(94)}},
    {"Alt with Ctrl+Left", {{"1b 1b 4f 64"}}, {ExtKey(155)}},
    {"Alt with Delete", {{"1b 1b 5b 33 7e"}}, {ExtKey(163)}},

    // String controls: swallowed up to BEL or ST however long and however
    // split, and none of their bytes is typed.
    {"OSC title between typed letters",
     {{"41 1b 5d 30 3b 70 77 6e 65 64 07 42"}},
     {CharKey('A'), CharKey('B')}},
    {"OSC ended by ESC backslash", {{"1b 5d 32 3b 78 1b 5c 7a"}}, {CharKey('z')}},
    {"DCS ended by 8-bit ST", {{"1b 50 31 24 72 30 6d 9c 7a"}}, {CharKey('z')}},
    {"APC ended by ST as UTF-8", {{"1b 5f 47 61 3d 31 c2 9c 7a"}}, {CharKey('z')}},
    {"PM and SOS", {{"1b 5e 61 62 07 1b 58 63 64 1b 5c 7a"}}, {CharKey('z')}},
    {"9C inside a UTF-8 character does not end the string",
     {{"1b 5d 30 3b c5 9c 61 07 7a"}},
     {CharKey('z')}},
    {"string split across reads, ended by BEL",
     {{"1b 5d"}, {"30 3b 61", 5}, {"62 63", 200}, {"07", 900}, {"7a", 10}},
     {CharKey('z')}},
    {"string split across reads, ST split too",
     {{"1b 50 71"}, {"61 62 1b", 300}, {"5c", 300}, {"7a", 10}},
     {CharKey('z')}},
    {"a long string is counted, not kept",
     {{"1b 5d 30 3b " + Repeat("61 ", 5000) + "07 7a"}},
     {CharKey('z')}},
    {"ESC inside a string starts a sequence of its own",
     {{"1b 5d 30 3b 61 1b 5b 41 7a"}},
     {ExtKey(72), CharKey('z')}},
    {"CAN and SUB cancel a string",
     {{"1b 50 61 18 7a 1b 5f 62 1a 79"}},
     {CharKey('z'), CharKey('y')}},
    {"break key inside a string", {{"1b 5d 30 3b 1c 7a"}}, {BreakKey(), CharKey('z')}},
    {"ESC P with silence after it is Alt+P", {{"1b 50"}, {"7a", 60}}, {ExtKey(25), CharKey('z')}},
    {"ESC X alone is Alt+X, ESC ] alone nothing",
     {{"1b 58"}, {"1b 5d", 60}, {"7a", 60}},
     {ExtKey(45), CharKey('z')}},

    // Bracketed paste: every byte the key that types it, with no waiting.
    {"paste with an Esc inside",
     {{"1b 5b 32 30 30 7e 61 62 1b 63 64 0d 1b 5b 32 30 31 7e"}},
     {CharKey('a'), CharKey('b'), EscKey(), CharKey('c'), CharKey('d'), CharKey(13)}},
    {"paste: DEL Backspace, UTF-8 code page 437",
     {{"1b 5b 32 30 30 7e 7f c3 a9 e2 94 80 e2 82 ac 1b 5b 32 30 31 7e"}},
     {CharKey(8), CharKey(130), CharKey(196), BellKey()}},
    // A line end in a paste is one Enter however the terminal ends lines;
    // outside a paste LF is Ctrl+J and CR LF two keys, as typed.
    {"paste: CR, LF and CR LF each one Enter; CR CR and LF LF two",
     {{"1b 5b 32 30 30 7e 61 0d 62 0a 63 0d 0a 64 0d 0d 65 0a 0a 66 1b 5b 32 30 31 7e"}},
     {CharKey('a'), CharKey(13), CharKey('b'), CharKey(13), CharKey('c'), CharKey(13), CharKey('d'),
      CharKey(13), CharKey(13), CharKey('e'), CharKey(13), CharKey(13), CharKey('f')}},
    {"paste: CR and LF in separate reads are one Enter",
     {{"1b 5b 32 30 30 7e 61 0d"}, {"0a 62 1b 5b 32 30 31 7e", 10}},
     {CharKey('a'), CharKey(13), CharKey('b')}},
    {"paste ending in CR, then a typed LF: Enter, Ctrl+J",
     {{"1b 5b 32 30 30 7e 61 0d 1b 5b 32 30 31 7e"}, {"0a", 10}},
     {CharKey('a'), CharKey(13), CharKey(10)}},
    {"paste ending in CR, a paste starting with LF: two Enters",
     {{"1b 5b 32 30 30 7e 0d 1b 5b 32 30 31 7e 1b 5b 32 30 30 7e 0a 1b 5b 32 30 31 7e"}},
     {CharKey(13), CharKey(13)}},
    {"paste: an Esc between CR and LF",
     {{"1b 5b 32 30 30 7e 0d 1b 0a 1b 5b 32 30 31 7e"}},
     {CharKey(13), EscKey(), CharKey(13)}},
    {"typed, not pasted: LF is Ctrl+J, CR Enter",
     {{"0a 0d 0d 0a"}},
     {CharKey(10), CharKey(13), CharKey(13), CharKey(10)}},
    {"paste: no escape decoding",
     {{"1b 5b 32 30 30 7e 1b 5b 41 1b 4f 50 1b 5d 30 07 1b 5b 32 30 31 7e"}},
     {EscKey(), CharKey('['), CharKey('A'), EscKey(), CharKey('O'), CharKey('P'), EscKey(),
      CharKey(']'), CharKey('0'), CharKey(7)}},
    {"paste markers split across reads",
     {{"1b 5b 32"}, {"30 30 7e 78 1b", 10}, {"5b 32 30", 400}, {"31 7e", 400}, {"79", 5}},
     {CharKey('x'), CharKey('y')}},
    {"paste: the start of an end marker that is not one",
     {{"1b 5b 32 30 30 7e 1b 5b 32 30 32 7e 1b 1b 5b 32 30 31 7e"}},
     {EscKey(), CharKey('['), CharKey('2'), CharKey('0'), CharKey('2'), CharKey('~'), EscKey()}},
    {"paste: Esc at its end",
     {{"1b 5b 32 30 30 7e 61 1b"}, {"1b 5b 32 30 31 7e", 300}},
     {CharKey('a'), EscKey()}},
    {"paste: the break key is the break key",
     {{"1b 5b 32 30 30 7e 1c 1b 5b 32 30 31 7e"}},
     {BreakKey()}},
    {"paste: a character broken off by the end marker",
     {{"1b 5b 32 30 30 7e c3 1b 5b 32 30 31 7e 61"}},
     {BellKey(), CharKey('a')}},
    {"after a paste, sequences again",
     {{"1b 5b 32 30 30 7e 1b 5b 32 30 31 7e 1b 5b 41"}},
     {ExtKey(72)}},
    {"an end marker outside a paste is no key", {{"1b 5b 32 30 31 7e 7a"}}, {CharKey('z')}},

    // The keyboard enhancement protocol's key reports (flag 1, disambiguate).
    {"Esc, at once", {{"1b 5b 32 37 75 61"}}, {EscKey(), CharKey('a')}},
    {"Esc with 10 ms to the next letter",
     {{"1b 5b 32 37 75"}, {"61", 10}},
     {EscKey(), CharKey('a')}},
    {"Alt+letters", {{"1b 5b 39 37 3b 33 75 1b 5b 31 32 32 3b 34 75"}}, {ExtKey(30), ExtKey(44)}},
    {"Alt+digit, Alt+Enter, Alt+Backspace, Alt+Tab, Alt+Esc",
     {{"1b 5b 34 39 3b 33 75 1b 5b 31 33 3b 33 75 1b 5b 31 32 37 3b 33 75 1b 5b 39 3b 33 75 "
       "1b 5b 32 37 3b 33 75"}},
     {ExtKey(120), ExtKey(28), ExtKey(14), ExtKey(165), ExtKey(1)}},
    {"Ctrl+letters, Ctrl+C is a key",
     {{"1b 5b 39 37 3b 35 75 1b 5b 39 39 3b 35 75"}},
     {CharKey(1), CharKey(3)}},
    {"Ctrl+backslash is the break key", {{"1b 5b 39 32 3b 35 75"}}, {BreakKey()}},
    {"Ctrl+[ ] 6 - Space",
     {{"1b 5b 39 31 3b 35 75 1b 5b 39 33 3b 35 75 1b 5b 35 34 3b 35 75 1b 5b 34 35 3b 35 75 "
       "1b 5b 33 32 3b 35 75"}},
     {EscKey(), CharKey(29), CharKey(30), CharKey(31), ExtKey(3)}},
    {"Ctrl+Enter, Ctrl+Backspace, Ctrl+Tab, Shift+Tab, Shift+Enter",
     {{"1b 5b 31 33 3b 35 75 1b 5b 31 32 37 3b 35 75 1b 5b 39 3b 35 75 1b 5b 39 3b 32 75 "
       "1b 5b 31 33 3b 32 75"}},
     {CharKey(10), CharKey(127), ExtKey(148), ExtKey(15), CharKey(13)}},
    {"Ctrl with a key a PC gives nothing for, and Ctrl+Alt+letter",
     {{"1b 5b 34 39 3b 35 75 1b 5b 39 37 3b 37 75 7a"}},
     {CharKey('z')}},
    {"keys beyond ASCII and the protocol's other numbers give nothing",
     {{"1b 5b 32 33 33 3b 33 75 1b 5b 35 37 33 37 36 75 1b 5b 35 37 34 34 31 75 7a"}},
     {CharKey('z')}},
    {"event and alternate sub-parameters are ignored",
     {{"1b 5b 39 37 3a 36 35 3b 33 3a 31 75"}},
     {ExtKey(30)}},
    {"keypad reports: digits, point, operators, Enter",
     {{"1b 5b 35 37 33 39 39 75 1b 5b 35 37 34 30 38 75 1b 5b 35 37 34 30 39 75 "
       "1b 5b 35 37 34 31 33 75 1b 5b 35 37 34 31 34 75"}},
     {CharKey('0'), CharKey('9'), CharKey('.'), CharKey('+'), CharKey(13)}},
    {"keypad reports: cursor and editing keys, 5 without NumLock",
     {{"1b 5b 35 37 34 31 37 75 1b 5b 35 37 34 32 33 75 1b 5b 35 37 34 32 35 75 "
       "1b 5b 35 37 34 32 36 75 1b 5b 35 37 34 32 37 75 1b 5b 35 37 34 32 34 3b 35 75"}},
     {ExtKey(75), ExtKey(71), ExtKey(82), ExtKey(83), ExtKey(117)}},

    // Answers to the program's questions are never keys.
    {"keyboard flags",
     {{"1b 5b 3f 30 75 61"}},
     {AnswerKey(AnswerKind::KeyboardFlags, {0}), CharKey('a')}},
    {"keypad mode report",
     {{"1b 5b 3f 36 36 3b 32 24 79"}},
     {AnswerKey(AnswerKind::ModeReport, {66, 2})}},
    {"ANSI mode reports: insert set, reset, unknown",
     {{"1b 5b 34 3b 31 24 79 1b 5b 34 3b 32 24 79 1b 5b 32 30 3b 30 24 79 7a"}},
     {AnswerKey(AnswerKind::AnsiModeReport, {4, 1}), AnswerKey(AnswerKind::AnsiModeReport, {4, 2}),
      AnswerKey(AnswerKind::AnsiModeReport, {20, 0}), CharKey('z')}},
    {"device attributes, xterm's long list",
     {{"1b 5b 3f 36 34 3b 31 3b 32 3b 36 3b 39 3b 31 35 3b 31 36 3b 31 37 3b 31 38 3b 32 31 3b "
       "32 32 3b 32 38 63 6b"}},
     {AnswerKey(AnswerKind::DeviceAttributes, {64, 1, 2, 6}), CharKey('k')}},
    {"device attributes with a trailing semicolon",
     {{"1b 5b 3f 36 32 3b 63"}},
     {AnswerKey(AnswerKind::DeviceAttributes, {62, 0})}},
    {"secondary device attributes",
     {{"1b 5b 3e 34 31 3b 33 37 39 3b 30 63"}},
     {AnswerKey(AnswerKind::SecondaryAttributes, {41, 379, 0})}},
    {"status report", {{"1b 5b 30 6e"}}, {AnswerKey(AnswerKind::Status, {0})}},
    {"an answer split across reads",
     {{"1b 5b 3f"}, {"36 36 3b", 10}, {"31 24 79", 10}},
     {AnswerKey(AnswerKind::ModeReport, {66, 1})}},
    {"an ANSI mode report split at its $",
     {{"1b 5b 34 3b 32"}, {"24", 10}, {"79", 10}},
     {AnswerKey(AnswerKind::AnsiModeReport, {4, 2})}},
    {"cursor style report (DECRQSS)",
     {{"1b 50 31 24 72 36 20 71 1b 5c 7a"}},
     {AnswerKey(AnswerKind::CursorStyle, {6}), CharKey('z')}},
    {"cursor style report split across reads, ended by 8-bit ST",
     {{"1b 50 31 24"}, {"72 32 20 71", 10}, {"9c", 10}},
     {AnswerKey(AnswerKind::CursorStyle, {2})}},
    {"a lone Esc before a cursor style report",
     {{"1b 1b 50 31 24 72 34 20 71 1b 5c"}},
     {EscKey(), AnswerKey(AnswerKind::CursorStyle, {4})}},
    {"DECRQSS's no, other settings, a cancelled or over-long report: nothing",
     {{"1b 50 30 24 72 1b 5c 1b 50 31 24 72 30 6d 1b 5c 1b 50 31 24 72 36 20 71 18 "
       "1b 50 31 24 72 " +
       Repeat("31 ", 70) + "20 71 1b 5c 1b 50 31 24 72 20 71 1b 5c 7a"}},
     {CharKey('z')}},
    // DECRQSS answers for the SGR in force: its foreground colour, in every
    // form the terminals report it; a report without one says nothing.
    {"foreground in 24-bit, xterm's colon form with its empty colour space",
     {{Hex("\x1bP1$r0;38:2::1:2:3m\x1b\\") + "7a"}},
     {AnswerKey(AnswerKind::ForegroundColour, {2, 1, 2, 3}), CharKey('z')}},
    {"foreground in 24-bit, kitty's colon form without a colour space",
     {{Hex("\x1bP1$r38:2:1:2:3m\x1b\\")}},
     {AnswerKey(AnswerKind::ForegroundColour, {2, 1, 2, 3})}},
    {"foreground in 24-bit, the semicolon form after other renditions, split across reads",
     {{Hex("\x1bP1$r0;1;38;2")}, {Hex(";255;0;17m"), 10}, {Hex("\x1b\\"), 10}},
     {AnswerKey(AnswerKind::ForegroundColour, {2, 255, 0, 17})}},
    {"foreground as an entry: mlterm's semicolons, xterm's colons",
     {{Hex("\x1bP1$r0;38;5;16m\x1b\\\x1bP1$r0;38:5:123m\x1b\\")}},
     {AnswerKey(AnswerKind::ForegroundColour, {5, 16}),
      AnswerKey(AnswerKind::ForegroundColour, {5, 123})}},
    {"a background's and an underline's values are not taken for the foreground",
     {{Hex("\x1bP1$r48;2;38;2;1;38;5;9;58:5:38m\x1b\\\x1bP1$r48;5;38;1m\x1b\\") + "7a"}},
     {AnswerKey(AnswerKind::ForegroundColour, {5, 9}), CharKey('z')}},
    {"reports without a foreground colour, and malformed ones: nothing",
     {{Hex("\x1bP1$r0m\x1b\\\x1bP1$rm\x1b\\\x1bP0$r\x1b\\\x1bP1$r0;1;2;3m\x1b\\"
           "\x1bP1$r48;2;1;2;3m\x1b\\\x1bP1$r38;2;1;2m\x1b\\\x1bP1$r38:2:1:2m\x1b\\"
           "\x1bP1$r38:2::1:2:3:4m\x1b\\\x1bP1$r38;2;1;256;3m\x1b\\\x1bP1$r38;5;256m\x1b\\"
           "\x1bP1$r38;5m\x1b\\\x1bP1$r38;7;1m\x1b\\\x1bP1$r38;2;1;2;3xm\x1b\\"
           "\x1bP1$r38:2::1:2:3m\x18") +
       "7a"}},
     {CharKey('z')}},
    // OSC 4 answers: a palette entry's colour, each component scaled to 16
    // bits, whichever terminator and however many digits.
    {"palette entry, four digits, BEL (xterm, st, konsole)",
     {{Hex("\x1b]4;1;rgb:cdcd/0000/0000\a") + "7a"}},
     {AnswerKey(AnswerKind::PaletteColour, {1, 0xcdcd, 0, 0}), CharKey('z')}},
    {"palette entry, two digits, ST",
     {{Hex("\x1b]4;15;rgb:fb/ff/0a\x1b\\")}},
     {AnswerKey(AnswerKind::PaletteColour, {15, 0xfbfb, 0xffff, 0x0a0a})}},
    {"palette entry, one and three digits, 8-bit ST",
     {{Hex("\x1b]4;7;rgb:f/800/0") + "9c"}},
     {AnswerKey(AnswerKind::PaletteColour, {7, 0xffff, 0x8008, 0})}},
    {"palette entry with VTE's own 16 bits, split across reads",
     {{Hex("\x1b]4;2;rgb:4e")}, {Hex("4d/9a9a/06"), 10}, {Hex("05\a"), 10}},
     {AnswerKey(AnswerKind::PaletteColour, {2, 0x4e4d, 0x9a9a, 0x0605})}},
    {"a lone Esc before a palette answer",
     {{Hex("\x1b\x1b]4;0;rgb:00/00/00\a")}},
     {EscKey(), AnswerKey(AnswerKind::PaletteColour, {0, 0, 0, 0})}},
    {"other OSC strings and malformed palette answers: nothing",
     {{Hex("\x1b]10;rgb:ffff/ffff/ffff\a\x1b]4;1;?\a\x1b]4;1;rgb:1/2\a"
           "\x1b]4;1;rgb:12345/0/0\a\x1b]4;256;rgb:0/0/0\a\x1b]4;;rgb:0/0/0\a"
           "\x1b]4;1;rgb:0/0/0/0\a\x1b]4;1;rgb:g/0/0\a\x1b]4;1;rgb:0/0/0\x18"
           "\x1b]4;1;cmy:0/0/0\a") +
       "7a"}},
     {CharKey('z')}},
    {"malformed answers are dropped",
     {{"1b 5b 3f 31 3b 21 63 1b 5b 3f 36 36 79 1b 5b 35 6e 7a"}},
     {CharKey('z')}},

    // The Linux console's F1-F5.
    {"ESC [ [ A to E",
     {{"1b 5b 5b 41 1b 5b 5b 42 1b 5b 5b 43 1b 5b 5b 44 1b 5b 5b 45"}},
     {ExtKey(59), ExtKey(60), ExtKey(61), ExtKey(62), ExtKey(63)}},
};

class DecoderCaseTest : public testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderCaseTest, DecodesToTheExpectedKeys) {
    std::vector<TimedByte> bytes = TimeSteps(GetParam().Input);
    EXPECT_EQ(DecodeAll(bytes, Feeding::IdleAtDeadlines), GetParam().Expected);
    EXPECT_EQ(DecodeAll(bytes, Feeding::BytesOnly), GetParam().Expected);
}

std::string CaseName(const testing::TestParamInfo<DecoderCase>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (char c : info.param.Name) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderCaseTest, testing::ValuesIn(Cases), CaseName);

TEST(KeyDecoderTest, KeysArriveWhenTheirFirstByteDid) {
    DecoderRun run(Feeding::IdleAtDeadlines);
    run.Feed(TimeSteps({{"1b"}, {"5b", 10}, {"41", 10}, {"1b", 100}, {"62", 200}}));
    run.Finish();
    ASSERT_EQ(run.Keys, (std::vector<Key>{ExtKey(72), EscKey(), CharKey('b')}));
    EXPECT_EQ(run.Decoded[0].Arrival, StartTime);
    EXPECT_EQ(run.Decoded[1].Arrival, StartTime + 120 * Ms);
    EXPECT_EQ(run.Decoded[2].Arrival, StartTime + 320 * Ms);
}

TEST(KeyDecoderTest, DeadlineIsFiftyMillisecondsAfterThePendingByte) {
    KeyDecoder decoder;
    ResetKeyDecoder(decoder);
    DecodedKey key;
    const std::int64_t never = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(DecoderDeadline(decoder), never);
    EXPECT_FALSE(DecodeByte(decoder, 0x1b, StartTime, key));
    EXPECT_EQ(DecoderDeadline(decoder), StartTime + 50 * Ms);
    EXPECT_FALSE(DecodeByte(decoder, '[', StartTime + 30 * Ms, key));
    EXPECT_EQ(DecoderDeadline(decoder), StartTime + 80 * Ms);
    EXPECT_FALSE(DecodeIdle(decoder, StartTime + 79 * Ms, key));
    EXPECT_TRUE(DecodeByte(decoder, 'A', StartTime + 79 * Ms, key));
    EXPECT_EQ(KeyOf(key), ExtKey(72));
    EXPECT_EQ(DecoderDeadline(decoder), never);
    EXPECT_FALSE(DecodeIdle(decoder, never - 1, key));
}

// A reader that comes back late to an ESC (busy, or stopped) and finds the
// rest of an answer waiting has not seen a silence: the answer is an answer.
// Read as late without that, the ESC was a lone Esc.
TEST(KeyDecoderTest, BytesFoundWaitingFollowOnFromTheEscBeforeThem) {
    const std::int64_t late = StartTime + 200 * Ms;
    for (bool foundWaiting : {true, false}) {
        KeyDecoder decoder;
        ResetKeyDecoder(decoder);
        DecodedKey key;
        std::vector<Key> keys;
        DecodeByte(decoder, 0x1b, StartTime, key);
        EXPECT_EQ(SilenceDueAt(decoder), StartTime + 50 * Ms);
        if (foundWaiting) {
            TakeAsFollowingOn(decoder, late);
        }
        for (char byte : std::string_view("[0n")) {
            if (DecodeByte(decoder, Byte(byte), late, key)) {
                keys.push_back(KeyOf(key));
            }
            while (DecodeIdle(decoder, late, key)) {
                keys.push_back(KeyOf(key));
            }
        }
        if (foundWaiting) {
            EXPECT_EQ(keys, (std::vector<Key>{AnswerKey(AnswerKind::Status, {0})}));
        } else {
            ASSERT_FALSE(keys.empty());
            EXPECT_EQ(keys.front(), EscKey());
        }
        EXPECT_EQ(SilenceDueAt(decoder), std::numeric_limits<std::int64_t>::max());
    }
}

TEST(KeyDecoderTest, KeysLeftOverFromOneByteAreDueAtOnce) {
    KeyDecoder decoder;
    ResetKeyDecoder(decoder);
    DecodedKey key;
    DecodeByte(decoder, 0x1b, StartTime, key);
    DecodeByte(decoder, 0x1b, StartTime, key);
    ASSERT_TRUE(DecodeByte(decoder, 'x', StartTime, key));
    EXPECT_EQ(KeyOf(key), EscKey());
    EXPECT_LE(DecoderDeadline(decoder), StartTime);
    ASSERT_TRUE(DecodeIdle(decoder, StartTime, key));
    EXPECT_EQ(KeyOf(key), ExtKey(45));
    EXPECT_EQ(DecoderDeadline(decoder), std::numeric_limits<std::int64_t>::max());
}

TEST(KeyDecoderTest, ResetForgetsAPendingSequence) {
    KeyDecoder decoder;
    ResetKeyDecoder(decoder);
    DecodedKey key;
    DecodeByte(decoder, 0x1b, StartTime, key);
    DecodeByte(decoder, '[', StartTime, key);
    ResetKeyDecoder(decoder);
    ASSERT_TRUE(DecodeByte(decoder, 'A', StartTime, key));
    EXPECT_EQ(KeyOf(key), CharKey('A'));
}

} // namespace
