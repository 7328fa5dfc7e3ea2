// Figures of the program used over slow links: the program run through the
// link simulator on each link beside the local one, a user waiting for each
// screen to settle before going on. With BENCH_BASELINE_PROGRAM set, another
// build is measured the same way in the same run, for before and after.
#pragma once

#include "Table.h"

#include <vector>

void AddLinkRows(std::vector<TableRow>& rows, int runs);

// BENCH_PROGRAM, or this build's program.
const char* ProgramUnderTest();
