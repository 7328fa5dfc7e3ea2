// The key tables of the decoder: what each escape sequence and each Alt key
// stands for on a PC keyboard.
#pragma once

#include "console/Types.h"

// The scan codes of an extended key, alone and with each modifier.
struct ScanCodes {
    Byte Plain, Shift, Ctrl, Alt;
};

// xterm's modifier parameter is 1 + these bits.
constexpr int ShiftBit = 1;
constexpr int AltBit = 2;
constexpr int CtrlBit = 4;

// The modifier bits of xterm's parameter (1 + the bits; 0 or 1: none).
int XtermModifiers(int parameter);

// What a sequence stands for: an extended key, or a keypad key that types a
// character; with the modifiers held.
struct SequenceKey {
    const ScanCodes* Codes = nullptr;
    Byte Character = 0;
    int Modifiers = 0;
};

SequenceKey WithModifiers(SequenceKey key, int modifiers);

// The scan code a PC gives for Alt with the key that types `byte`, 0 when it
// gives nothing.
Byte AltScanCode(Byte byte);
// The number before ~ (or rxvt's ^ $ @).
SequenceKey NumberedKey(int number);
// The final letter of ESC [ A, ESC O A and their modified forms.
SequenceKey LetterKey(Byte final);
// The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
SequenceKey LinuxConsoleFunctionKey(Byte final);
// rxvt: ESC [ a-d are Shift with the arrows, ESC O a-d Ctrl.
SequenceKey RxvtArrow(Byte final, int modifier);
// ESC O with a keypad key in application mode.
SequenceKey KeypadKey(Byte final);
// CSI code u of the keyboard enhancement protocol for a keypad key (code
// 57399 to 57427); nothing for other codes.
SequenceKey ReportedKeypadKey(int code);
// The byte that Ctrl with the key of Unicode value `code` gives on a PC
// keyboard (Ctrl+A 1, Ctrl+[ 27, Ctrl+Enter 10, ...), or -1 for none.
int ControlByte(int code);
