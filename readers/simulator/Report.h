// The simulated reader's one diagnostic line.
#pragma once

#include <string>

namespace simulator {

// Writes "simulated reader: <line>" to standard error, to the system journal
// on Linux (syslog, user facility, under the host program's name) and to the
// debugger's output on Windows, where the user of a program started from the
// menu can find it.
void Report(const std::string &line);

} // namespace simulator
