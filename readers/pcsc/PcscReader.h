// One PC/SC reader: the service context, the reader chosen in it and, during a
// session, the connection to the card in that reader. Every operation that
// fails prints its one line (Report) and returns false. No operation waits
// longer than the settings' timeoutMs from its start (TimedCalls.h).
#pragma once

#include "CardCommands.h"
#include "ReaderSettings.h"
#include "TimedCalls.h"

#include "card/ReaderRecords.h"

#include <winscard.h>

#include <string>

namespace pcsc {

class PcscReader {
  public:
    // Establishes a context and chooses the reader, closing what was open.
    bool Open(const ReaderSettings &settings);
    // Ends the session, releases the context and ends the calls' worker;
    // nothing open is fine.
    void Close();

    // Connects to the card, or reconnects the connection already there. A
    // context the service forgot (it restarted) or a reader gone (unplugged)
    // gives way to a new context and a new choice of reader.
    bool StartSession();
    // Disconnects, leaving the card powered as it is; no session is fine.
    void EndSession();

    // Carries out the tool's record on the card. ReplyData changes only after
    // a read the card answered in full with 90 00. A card reset or taken out
    // and put back meanwhile is reconnected once and sent the same command
    // once more.
    bool Exchange(TApduRecord &record);

  private:
    using Deadline = TimedCalls::Deadline;
    using Reply = TimedCalls::Reply;
    struct Outcome;

    bool Renew(Deadline deadline);
    bool ChooseReader(Deadline deadline);
    LONG Connect(Deadline deadline);
    LONG Reattach(Deadline deadline);
    Outcome Carry(const CardCommand &command, Reply &reply, Deadline deadline);
    Deadline Start() const;

    ReaderSettings settings_;
    TimedCalls calls_;
    std::string readerName_;
};

} // namespace pcsc
