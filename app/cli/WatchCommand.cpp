#include "WatchCommand.h"

#include "CommandOutput.h"
#include "TerminalText.h"

#include "os/Hex.h"

namespace cli {

int Watch(CardPresence &presence, const Console &console, bool hex, long long count) {
    for (long long seen = 0; count == 0 || seen < count;) {
        SensedCard card;
        if (!presence.WaitForCardIn(card))
            return Stopped;
        const std::string shown = hex ? os::HexBytes(card.bytes) : CodeText(card.code);
        if (const int status = Print(console, shown + "\n"); status != Success)
            return status;
        // The last card need not be taken out: the command is done.
        if (++seen == count)
            break;
        if (!presence.WaitForCardOut())
            return Stopped;
    }
    return Success;
}

} // namespace cli
