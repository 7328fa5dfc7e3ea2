// What a finished escape sequence from the terminal stands for: a key in one
// of the forms terminals send, the start of a bracketed paste, a mouse
// report to skip, or the terminal's answer to a question.
#pragma once

#include "console/terminal/KeyDecoder.h"
#include "console/terminal/KeyTables.h"

struct SequenceMeaning {
    // LegacyKey: an extended key or a keypad character (Key), in the forms
    // before the keyboard enhancement protocol. ReportedKey: a key
    // of the keyboard enhancement protocol, CSI code ; modifiers u (Code,
    // Modifiers). Answer: Answered, Numbers, NumberCount. MouseReport: an
    // X10 mouse report, whose three bytes follow.
    enum Kind { Nothing, LegacyKey, ReportedKey, Answer, PasteStart, MouseReport };
    Kind What = Nothing;
    SequenceKey Key;
    int Code = 0;
    int Modifiers = 0;
    AnswerKind Answered = AnswerKind::Status;
    int Numbers[AnswerNumberCapacity] = {};
    int NumberCount = 0;
};

// `bytes`: the parameter and intermediate bytes between ESC [ and the final
// byte.
SequenceMeaning ReadCsi(const Byte* bytes, int length, Byte final);
// The same between ESC O and the final byte.
SequenceMeaning ReadSs3(const Byte* bytes, int length, Byte final);
// The body of a DCS string (between ESC P and ST), whole: the answer to a
// DECRQSS question about the cursor style, or about the SGR where it holds
// a foreground colour in the extended form (38), or nothing.
SequenceMeaning ReadDcs(const Byte* bytes, int length);
// The body of an OSC string (between ESC ] and BEL or ST), whole: the
// colour of a palette entry, 4 ; n ; rgb:r/g/b with one to four hex digits
// a component (scaled to 16 bits), or nothing.
SequenceMeaning ReadOsc(const Byte* bytes, int length);
