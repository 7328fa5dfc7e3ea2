// The telnet protocol on a caller's connection that a board hands on: the
// options the program offers and asks for (binary both ways, echo and
// suppress-go-ahead by the program, the window size from the caller),
// the answers to the caller's own offers, and the commands taken out of
// what the caller sends, so that only the caller's typing is left. A pure
// state machine over the bytes.
#pragma once

#include "console/Types.h"

#include <string_view>

constexpr Byte TelnetIac = 0xFF;

// Room for the replies one read can call for (each three bytes).
constexpr int TelnetReplyCapacity = 192;

struct TelnetReplies {
    char Bytes[TelnetReplyCapacity];
    int Length = 0;
};

struct TelnetState {
    // Data; after IAC; after IAC and WILL, WONT, DO or DONT; inside a
    // subnegotiation (IAC SB ... IAC SE) and after an IAC in it.
    enum Stage { Data, Command, Option, Sub, SubIac };
    Stage At = Data;
    Byte Verb = 0;
    // The last data byte was CR: a NUL or LF right after it is part of
    // the same line end.
    bool AfterCarriageReturn = false;
    // Options in force, and those asked for and not yet answered: on the
    // program's side (Ours) and on the caller's (Theirs), by option number.
    bool Ours[256] = {};
    bool Theirs[256] = {};
    bool OursAsked[256] = {};
    bool TheirsAsked[256] = {};
    // The subnegotiation's option and its first bytes.
    Byte SubOption = 0;
    Byte SubBytes[8] = {};
    int SubLength = 0;
    // The caller's window as NAWS last told it (0: not told), and whether
    // that changed since the flag was last cleared.
    int Columns = 0;
    int Rows = 0;
    bool SizeChanged = false;
};

// The program's offers and requests at the start; they are noted as asked.
std::string_view StartTelnet(TelnetState& state);

// Takes the commands out of `count` bytes received, in place: returns how
// many data bytes are left at the front of `bytes`. A CR NUL or CR LF
// comes out as CR (Enter); IAC IAC as one 0xFF; a break or an interrupt
// (IAC BRK, IAC IP) as Ctrl+\, the break key. Answers to the caller's
// negotiation are appended to `replies`.
int ReceiveTelnet(TelnetState& state, Byte* bytes, int count, TelnetReplies& replies);
