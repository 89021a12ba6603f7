// The simulator's one diagnostic line, with its prefix.
#include "Report.h"

#include "os/DiagnosticLine.h"

namespace simulator {

void Report(const std::string &line) {
    os::WriteDiagnosticLine("simulated reader: " + line);
}

} // namespace simulator
