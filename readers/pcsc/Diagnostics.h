// The one line a failure gives, saying what is wrong and what to do. Users of
// card tools run them from a terminal when something goes wrong, and look for
// it there; a tool started from a menu has its line in the system's journal
// (Linux) or the debugger's output (Windows).
#pragma once

#include <string>

namespace pcsc {

// Writes "pcsc reader: <line>" as the one diagnostic line (os/DiagnosticLine.h):
// standard error, and the journal (Linux) or the debugger's output (Windows).
void Report(const std::string &line);

} // namespace pcsc
