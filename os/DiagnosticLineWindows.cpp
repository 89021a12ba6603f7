// A diagnostic line in the debugger's output.
#include "DiagnosticLinePlatform.h"

#include "Utf8.h"

#include <windows.h>

namespace os {

void KeepDiagnosticLine(const std::string &line) {
    // A windowed program has no console: a debugger or a debug output viewer
    // still shows the line, through the wide call, so that a path reads as it
    // is whatever the viewer's code page.
    OutputDebugStringW(WideOf(line + "\n").c_str());
}

} // namespace os
