// The lines every command writes the same way: its output proper, and its
// lines on standard error, each turning a write that failed into a status.
#pragma once

#include "CliCommand.h"

#include <string>

namespace cli {

inline constexpr char Program[] = "quorvaine-cli";

// One line on standard error. A line that cannot be written leaves a
// failure's status as it is (the status says what failed), and turns a
// success into OutputLost.
int Say(const Console &console, int status, const std::string &line);

// One line on standard error: the window's text for the failure when it has
// one (Windows-1252), then what failed in the operator's words.
int Fail(const Console &console, int status, const char *windowText, const std::string &what);

// The program's output proper; when it cannot be written, a script must not
// take the missing text for the card's.
int Print(const Console &console, const std::string &text);

// A code's bytes between quotes, as the terminal shows them.
std::string Quoted(const std::string &bytes);

} // namespace cli
