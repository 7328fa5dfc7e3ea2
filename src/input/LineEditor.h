// The single-line field editor.
#pragma once

#include "console/Types.h"

// Set by every EditField: exactly one is true after a call.
extern bool FieldAccepted;
extern bool FieldEscaped;

// Edits a field whose first cell is at column, row; returns the text on
// Enter (at most 80 characters), or `initial` on Esc. Typing stops one short
// of `maxLen`; Insert can fill the field to it. Only the first `maxLen`
// characters of a longer `initial` are put in the field.
Text EditField(const Text& initial, int column, int row, int maxLen);

// The first 80 characters of `text` with every code 0 removed.
Text StripNuls(const Text& text);
