// A diagnostic line in the system journal.
#include "DiagnosticLinePlatform.h"

#include <syslog.h>

namespace os {

void KeepDiagnosticLine(const std::string &line) {
    // Without openlog, glibc tags the line with the program's name, or with
    // whatever the program itself chose.
    syslog(LOG_USER | LOG_WARNING, "%s", line.c_str());
}

} // namespace os
