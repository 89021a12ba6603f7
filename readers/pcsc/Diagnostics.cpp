/*
 * Puts one common prefix before each line the reader reports.
 */
#include "Diagnostics.h"

#include "os/DiagnosticLine.h"

namespace pcsc {

void Report(const std::string &line) { os::WriteDiagnosticLine("pcsc reader: " + line); }

} // namespace pcsc
