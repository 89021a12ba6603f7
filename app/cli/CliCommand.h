// quorvaine-cli's commands: read the card's code, or write one and read it
// back, through the card core in the tool's order of calls (open, session,
// command, end session, close). What the program's entry does not do itself:
// it only turns the system's command line and console into UTF-8.
#pragma once

#include "card/CardAccess.h"

#include <functional>
#include <string>
#include <vector>

namespace cli {

// Each failure its own status, so that a script can tell them apart.
enum Status : int {
    Success = 0,
    Usage = 2,      // the command line is not one of ours
    NoLibrary = 3,  // no reader library could be loaded
    NoReader = 4,   // the reader did not open
    NoSession = 5,  // the card session did not start
    CardFailed = 6, // reading or writing the card failed
    WrongCode = 7,  // after a write, the card holds something else
    Fault = 8,      // the reader library faulted inside an entry
    OutputLost = 9, // standard output (or error, on a success) could not be written
    JournalFailed = 10, // the journal could not be opened, read or written
    JournalInUse = 11,  // another run holds the journal
    // A request to stop came while the card was in use: the session was ended
    // and the reader closed, and the program's entry ends by that request, so
    // a script sees the signal, not this status.
    Stopped = 12,
};

// Where the program's text goes, in UTF-8, each piece a whole line. Each
// returns false when its text could not be written whole.
struct Console {
    std::function<bool(const std::string &)> out;
    std::function<bool(const std::string &)> err;
    // Whether standard error is a terminal: a person watches it, so progress
    // and the bell go there.
    bool errIsTerminal = false;
};

// The requests to stop the program (signals; on Windows the console's
// events) held while the card is in use, so that none cuts a reader library
// in the middle of a save. Each may be empty: nothing is then held.
struct StopRequests {
    std::function<void()> hold;    // before the reader is opened
    std::function<bool()> pending; // whether one came since: the command goes no further
    std::function<void()> release; // once the reader is closed: one that came ends the program
};

// Loads the reader library and binds its entries; false, with the system's
// reason, when there is none to load.
using LibraryLoader = std::function<bool(TReaderLibrary &library, std::string &why)>;

// The tool's own way: ACSR2032.DLL by bare name, never from the current folder.
bool LoadReaderLibrary(TReaderLibrary &library, std::string &why);

// Runs one command line (its arguments after the program's name, UTF-8) and
// gives the program's exit status. A stop request that comes while the card
// is in use is acted on between two card operations: the session is ended,
// the reader closed, and nothing more is done or said.
int Run(const std::vector<std::string> &arguments, const LibraryLoader &load,
        const Console &console, const StopRequests &stop = {});

} // namespace cli
