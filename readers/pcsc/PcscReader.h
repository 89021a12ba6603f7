// One PC/SC reader: the service context, the reader chosen in it and, during a
// session, the connection to the card in that reader. Every operation that
// fails prints its one line (Complain) and returns false.
//
// Every call into PC/SC runs on a thread of its own, and the caller waits for
// it until the entry's deadline (settings' timeoutMs from the entry's start).
// A call still running then is left to finish on its own thread, together
// with its context and connection, which this reader never touches again
// (pcsc-lite would block any caller on that context, the whole process's
// PC/SC with it): when the call returns at last, its thread resets the card
// and releases the context. The next session start begins with a new
// context. So no entry waits on a card, a reader or a service for longer than
// the setting, and each is still synchronous for the tool.
#pragma once

#include "CardCommands.h"
#include "ReaderSettings.h"

#include "card/ReaderRecords.h"

#include <winscard.h>

#include <chrono>
#include <memory>
#include <string>

class PcscReader {
public:
    // Establishes a context and chooses the reader, closing what was open.
    bool Open(const ReaderSettings &settings);
    // Ends the session and releases the context; nothing open is fine.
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

    struct Link; // a context and its connection, shared with the calls running on them
    struct Job;  // what one call reads and writes

private:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;
    using Call = LONG (*)(Link &, Job &);
    struct Outcome;

    LONG Run(Call call, Job &job, Deadline deadline);
    bool Renew(Deadline deadline);
    bool ChooseReader(Deadline deadline);
    void Drop(Deadline deadline);
    LONG Connect(Deadline deadline);
    LONG Reattach(Deadline deadline);
    Outcome Carry(const CardCommand &command, Job &job, Deadline deadline);
    LONG Transmit(const CardCommand &command, Job &job, Deadline deadline);
    void ComplainNotSent(const char *command, bool write, LONG result);
    std::string Reader() const;
    std::string NoAnswer() const;
    Deadline Start() const;

    ReaderSettings settings_;
    std::shared_ptr<Link> link_; // null: no context
    std::string readerName_;
};
