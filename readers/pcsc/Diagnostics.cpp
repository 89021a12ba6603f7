#include "Diagnostics.h"

#include "os/DiagnosticLine.h"

void Complain(const std::string &line) {
    os::WriteDiagnosticLine("pcsc reader: " + line);
}
