// The caller's telnet connection as the terminal (see Tty.h): the protocol's
// state for the run, the commands waiting to go out before the next bytes,
// and the 255s doubled on the way out.
#pragma once

#include "console/Types.h"

#include <cstddef>
#include <string_view>

// The program's offers and requests, to go before the first output.
void StartTelnetConnection();
// What of `bytes` the connection `fd` takes now, each 255 doubled; `gone`
// is set when it has gone.
std::size_t WriteTelnetSome(int fd, std::string_view bytes, bool& gone);
// The commands taken out of `count` bytes received, in place; returns the
// typing left. Replies to the caller's negotiation go out at once if they
// can, else before the next output.
int TakeTelnetCommands(int fd, Byte* bytes, int count, bool& gone);
// The window's size as the caller told it; false while it has not.
bool TelnetWindowSize(int& columns, int& rows);
// The caller has told a new size since the last call.
bool TakeTelnetResize();
