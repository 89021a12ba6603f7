// The system's requests to stop quorvaine-cli, held while the card is in use
// (see cli::StopRequests): on POSIX systems SIGINT, SIGTERM and SIGHUP; on
// Windows Ctrl-C, Ctrl-Break and the console's closing, log-off and shutdown.
// A request that came ends the program once the reader is closed, as it
// would have at once: by the signal itself, or with the status Windows gives
// a console program stopped by Ctrl-C.
#pragma once

#include "CliCommand.h"

namespace cli {

StopRequests SystemStopRequests();

} // namespace cli
