// Telnet (RFC 854) on the caller's connection: negotiation by the rules of
// RFC 1143 in short (an option is answered only when its state changes, so
// that no two ends loop), NAWS (RFC 1073) for the window, and the line end
// rule of RFC 854 on input.
#include "console/terminal/Telnet.h"

namespace {

constexpr Byte Se = 240;  // end of subnegotiation
constexpr Byte Brk = 243; // break
constexpr Byte Ip = 244;  // interrupt process
constexpr Byte Sb = 250;  // subnegotiation
constexpr Byte Will = 251;
constexpr Byte Wont = 252;
constexpr Byte Do = 253;
constexpr Byte Dont = 254;

constexpr Byte Binary = 0;
constexpr Byte Echo = 1;
constexpr Byte SuppressGoAhead = 3;
constexpr Byte WindowSize = 31;

constexpr Byte BreakKey = 0x1C; // Ctrl+\, which the key decoder takes as the break key

// Binary both ways so that every byte of code page 437 passes; the program
// echoes (it draws every key itself) and sends no go-aheads; the caller
// tells its window's size.
bool WantedOurs(Byte option) {
    return option == Binary || option == Echo || option == SuppressGoAhead;
}
bool WantedTheirs(Byte option) {
    return option == Binary || option == SuppressGoAhead || option == WindowSize;
}

constexpr char StartBytes[] = {
    char(TelnetIac), char(Will), char(Echo),
    char(TelnetIac), char(Will), char(SuppressGoAhead),
    char(TelnetIac), char(Will), char(Binary),
    char(TelnetIac), char(Do),   char(Binary),
    char(TelnetIac), char(Do),   char(SuppressGoAhead),
    char(TelnetIac), char(Do),   char(WindowSize),
};

void Reply(TelnetReplies& replies, Byte verb, Byte option) {
    if (replies.Length + 3 > TelnetReplyCapacity) {
        return;
    }
    replies.Bytes[replies.Length++] = char(TelnetIac);
    replies.Bytes[replies.Length++] = char(verb);
    replies.Bytes[replies.Length++] = char(option);
}

// WILL or WONT from the caller (`on`): about its side of `option`. DO or
// DONT: about the program's side. An offer of something wanted is taken,
// one not wanted refused; an answer to the program's own request needs no
// reply; a switch-off is acknowledged once.
void Negotiate(TelnetState& state, Byte verb, Byte option, TelnetReplies& replies) {
    bool theirs = verb == Will || verb == Wont;
    bool on = verb == Will || verb == Do;
    bool& enabled = theirs ? state.Theirs[option] : state.Ours[option];
    bool& asked = theirs ? state.TheirsAsked[option] : state.OursAsked[option];
    bool wanted = theirs ? WantedTheirs(option) : WantedOurs(option);
    Byte yes = theirs ? Do : Will;
    Byte no = theirs ? Dont : Wont;
    bool wasAsked = asked;
    asked = false;
    if (on) {
        if (enabled) {
            return;
        }
        if (wanted) {
            enabled = true;
            if (!wasAsked) {
                Reply(replies, yes, option);
            }
        } else {
            Reply(replies, no, option);
        }
        return;
    }
    if (enabled) {
        enabled = false;
        Reply(replies, no, option);
    }
}

void EndSubnegotiation(TelnetState& state) {
    if (state.SubOption == WindowSize && state.SubLength >= 4) {
        int columns = state.SubBytes[0] << 8 | state.SubBytes[1];
        int rows = state.SubBytes[2] << 8 | state.SubBytes[3];
        state.SizeChanged = state.SizeChanged || columns != state.Columns || rows != state.Rows;
        state.Columns = columns;
        state.Rows = rows;
    }
}

void KeepSubByte(TelnetState& state, Byte byte) {
    if (state.SubLength < int(sizeof state.SubBytes)) {
        state.SubBytes[state.SubLength++] = byte;
    }
}

// A data byte: kept, unless it is the NUL or LF of a line end.
int TakeData(TelnetState& state, Byte byte, Byte* bytes, int kept) {
    bool lineEndRest = state.AfterCarriageReturn && (byte == 0 || byte == '\n');
    state.AfterCarriageReturn = byte == '\r';
    if (lineEndRest) {
        return kept;
    }
    bytes[kept] = byte;
    return kept + 1;
}

} // namespace

std::string_view StartTelnet(TelnetState& state) {
    state.OursAsked[Echo] = state.OursAsked[SuppressGoAhead] = state.OursAsked[Binary] = true;
    state.TheirsAsked[Binary] = state.TheirsAsked[SuppressGoAhead] = true;
    state.TheirsAsked[WindowSize] = true;
    return {StartBytes, sizeof StartBytes};
}

int ReceiveTelnet(TelnetState& state, Byte* bytes, int count, TelnetReplies& replies) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        Byte byte = bytes[i];
        switch (state.At) {
        case TelnetState::Data:
            if (byte == TelnetIac) {
                state.At = TelnetState::Command;
            } else {
                kept = TakeData(state, byte, bytes, kept);
            }
            break;
        case TelnetState::Command:
            state.At = TelnetState::Data;
            if (byte == TelnetIac) {
                kept = TakeData(state, byte, bytes, kept);
            } else if (byte >= Will) {
                state.Verb = byte;
                state.At = TelnetState::Option;
            } else if (byte == Sb) {
                state.At = TelnetState::Sub;
                state.SubLength = -1; // the option comes first
            } else if (byte == Brk || byte == Ip) {
                kept = TakeData(state, BreakKey, bytes, kept);
            }
            // NOP, GA, DM, AO, AYT, EC, EL and a stray SE mean nothing here.
            break;
        case TelnetState::Option:
            state.At = TelnetState::Data;
            Negotiate(state, state.Verb, byte, replies);
            break;
        case TelnetState::Sub:
            if (byte == TelnetIac) {
                state.At = TelnetState::SubIac;
            } else if (state.SubLength < 0) {
                state.SubOption = byte;
                state.SubLength = 0;
            } else {
                KeepSubByte(state, byte);
            }
            break;
        case TelnetState::SubIac:
            if (byte == Se) {
                state.At = TelnetState::Data;
                EndSubnegotiation(state);
            } else {
                // IAC IAC inside is a 255 of the body.
                state.At = TelnetState::Sub;
                if (state.SubLength >= 0) {
                    KeepSubByte(state, byte);
                }
            }
            break;
        }
    }
    return kept;
}
