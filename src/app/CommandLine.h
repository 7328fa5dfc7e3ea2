// The command line: --help and --version answer and end the program before
// the console comes up; the character set, a door's drop file and node and
// the application file's path are taken; anything else is refused.
#pragma once

// Returns once the options are taken (into the terminal machine's choice
// and the application file's name); otherwise writes the help (standard
// output, status 0), the version (standard output, status 0) or one line
// naming what is wrong (standard error, status 2; a door's caller that
// cannot be served, status 1) and ends the process.
void ReadCommandLine(int argc, char** argv);
