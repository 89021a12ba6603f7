// The one line a failure gives, saying what is wrong and what to do. Users of
// card tools run them from a terminal when something goes wrong, and look for
// it there; a tool started from a menu has its line in the system's journal
// (Linux) or the debugger's output (Windows).
#pragma once

#include <string>

// Writes "pcsc reader: <line>" and a newline to standard error in one piece;
// on Linux also to syslog (LOG_USER, warning, under the program's name), on
// Windows to the debugger's output.
void Complain(const std::string &line);
