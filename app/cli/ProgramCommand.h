// `quorvaine-cli program`: each card put in gets the next code of a run, is
// read back, and goes into the journal; the journal is the run's truth, so
// that running the same command again goes on where it stopped and a code
// journaled ok is never written again.
#pragma once

#include "CardCode.h"
#include "CardPresence.h"
#include "CliCommand.h"
#include "Journal.h"
#include "JournalFile.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace cli {

struct ProgramOptions {
    std::string journal;   // UTF-8 path
    std::string codesFile; // UTF-8 path, or "" for a sequence
    std::string first;     // the sequence's first code
    long long count = 0;   // and how many
    bool replace = false;
};

class ProgramCommand {
public:
    explicit ProgramCommand(const Console &console) : console_(console) {}

    // Before the reader is opened: the codes checked, the journal opened,
    // locked and read. Success when the run can go on; else its status, said.
    int Prepare(const ProgramOptions &options);
    // The cards, until every code is journaled ok, a stop came (Stopped) or
    // the journal or the output failed.
    int Run(TCardAccess &card, CardPresence &presence);

private:
    struct Programmed {
        std::string typed;   // the code, as the journal names it
        std::size_t line = 0; // its ok line, 0 when written by this run
    };

    int LoadCodes(const ProgramOptions &options);
    int LoadJournal(const std::string &path);
    // The line on the disk, or status 10 with `lost` said.
    int Keep(const JournalEntry &entry, const std::string &lost);
    int OneCard(TCardAccess &card, const SensedCard &sensed);
    std::size_t Left() const;
    std::string Progress(const std::string &doing) const;

    const Console &console_;
    std::vector<CardCode> codes_;
    std::vector<bool> done_;   // journaled ok, by code
    std::size_t next_ = 0;     // the first code not journaled ok
    std::map<std::string, Programmed> programmed_; // what a card holds -> its code
    JournalFile journal_;
    std::size_t programmedNow_ = 0, failedNow_ = 0, skippedNow_ = 0;
    std::chrono::steady_clock::time_point started_;
};

} // namespace cli
