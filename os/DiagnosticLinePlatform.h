// Where else a diagnostic line goes, by platform.
#pragma once

#include <string>

namespace os {

// The journal on Linux, the debugger's output on Windows.
void KeepDiagnosticLine(const std::string &line);

} // namespace os
