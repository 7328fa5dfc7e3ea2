// The character set the locale says the terminal has (LC_ALL, LC_CTYPE,
// LANG), as the C library knows it: read once at the start.
#pragma once

#include "console/terminal/CharacterSet.h"

// True when the locale names a set of one byte a character other than
// UTF-8 and ASCII (ISO-8859-1, ISO-8859-15, KOI8-R, ...); `table` then holds
// what each byte of it stands for. A locale that says nothing (C, POSIX),
// UTF-8, and a set the system cannot convert are false.
bool ReadLocaleEightBitTable(EightBitTable& table);
