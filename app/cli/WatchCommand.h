// `quorvaine-cli watch`: one line per card put in, its code as `read` prints
// it, written at once so that a script gets each card as it comes.
#pragma once

#include "CardPresence.h"
#include "CliCommand.h"

namespace cli {

// Until `count` cards were seen (0: until a stop). Success, Stopped, or
// OutputLost when a line could not be written.
int Watch(CardPresence &presence, const Console &console, bool hex, long long count);

} // namespace cli
