// The one line a failure gives, where the user looks for it: standard error
// for whoever started the program from a terminal and, for a program started
// from a menu, the system journal (Linux: syslog, user facility, warning,
// under the program's name) or the debugger's output (Windows).
#pragma once

#include <string>

namespace os {

// Writes `line` (UTF-8, no line break) and a line break to standard error in
// one piece, then to the journal or the debugger's output. Never calls
// openlog: the caller may be a library inside someone else's program, whose
// own journal settings stay as it made them.
void WriteDiagnosticLine(const std::string &line);

} // namespace os
