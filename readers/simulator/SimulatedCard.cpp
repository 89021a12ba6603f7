#include "SimulatedCard.h"

#include "StateFile.h"

#include "os/DiagnosticLine.h"

void Report(const std::string &line) {
    os::WriteDiagnosticLine("simulated reader: " + line);
}
