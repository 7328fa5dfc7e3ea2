// The command line: --help and --version answer and end the program before
// the console comes up; anything else is refused.
#pragma once

// Returns when there are no arguments; otherwise writes the help (standard
// output, status 0), the version (standard output, status 0) or one line
// naming what is wrong (standard error, status 2) and ends the process.
void ReadCommandLine(int argc, char** argv);
