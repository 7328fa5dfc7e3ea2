// Figures of the program used over a real shaped network: on each link (a
// pair of network namespaces joined by wirefilter), the waiting user over
// ssh to Debian's sshd in 256 colours (its stock configuration, which
// passes no COLORTERM) and in 24-bit colour (COLORTERM sent and accepted),
// and the same user through mosh, beside a local run. Needs root and the
// packages .ci/run installs; says so and measures nothing without them.
#pragma once

#include "Table.h"

#include <vector>

void AddNetRows(std::vector<TableRow>& rows, int runs);
