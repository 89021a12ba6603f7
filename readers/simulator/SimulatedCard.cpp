// The simulator's one diagnostic line, with its prefix.
#include "SimulatedCard.h"

#include "os/DiagnosticLine.h"

void Report(const std::string &line) {
    os::WriteDiagnosticLine("simulated reader: " + line);
}
