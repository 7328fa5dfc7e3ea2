// Other programs run for the link tests' set-up: to the end, or started to
// run beside them.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs `argv` (an absolute path first) to its end, its output to `log`
// (appended; "" for none); its exit status, or -1.
int RunCommand(const std::vector<std::string>& argv, const std::string& log = "");
// The same, its standard output kept in `output`.
int RunCommandFor(const std::vector<std::string>& argv, std::string& output);
// Starts `argv` beside this process, its output to `log`; its pid, or -1.
pid_t SpawnCommand(const std::vector<std::string>& argv, const std::string& log);
// Stops a process this one started: SIGTERM, then SIGKILL if it has not
// ended within `graceMs`.
void EndCommand(pid_t child, int graceMs = 1000);

std::vector<char*> ArgumentPointers(const std::vector<std::string>& texts);
