// The line on standard error, the same on every system.
#include "DiagnosticLine.h"

#include "DiagnosticLinePlatform.h"

#include <cstdio>

namespace os {

void WriteDiagnosticLine(const std::string &line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    KeepDiagnosticLine(line);
}

} // namespace os
