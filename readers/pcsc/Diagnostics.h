// The one line a failure prints on standard error. Users of card tools run
// them from a terminal when something goes wrong, and look for this line.
#pragma once

#include <string>

// Writes "pcsc reader: <line>" and a newline to standard error in one piece,
// and on Windows to the debugger's output too.
void Complain(const std::string &line);
