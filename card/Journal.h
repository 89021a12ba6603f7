// The tool's own lines, for what a box cannot say: standard error and, for a
// tool started from the desktop's menu, the system's journal (Linux: syslog,
// user facility, under the program's name) or the debugger's output (Windows).
#pragma once

#include <string>

// Writes one line (UTF-8, no line break) where the user can find it.
void JournalLine(const std::string &line);
