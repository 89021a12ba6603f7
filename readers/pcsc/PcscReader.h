// One PC/SC reader: the service context, the reader chosen in it and, during a
// session, the connection to the card in that reader. Every operation that
// fails prints its one line (Complain) and returns false.
#pragma once

#include "CardCommands.h"
#include "ReaderSettings.h"

#include "card/ReaderRecords.h"

#include <winscard.h>

#include <string>

class PcscReader {
public:
    // Establishes a context and chooses the reader, closing what was open.
    bool Open(const ReaderSettings &settings);
    // Ends the session and releases the context; nothing open is fine.
    void Close();

    // Connects to the card, or reconnects the connection already there.
    bool StartSession();
    // Disconnects, leaving the card powered as it is; no session is fine.
    void EndSession();

    // Carries out the tool's record on the card. ReplyData changes only after
    // a read the card answered in full with 90 00.
    bool Exchange(TApduRecord &record);

private:
    bool EstablishContext();
    bool ChooseReader();
    LONG Connect();
    bool SelectCardType();
    bool Send(const CardCommand &command, std::uint8_t *reply, std::size_t &length);
    std::string Reader() const;

    ReaderSettings settings_;
    SCARDCONTEXT context_ = 0;
    bool hasContext_ = false;
    std::string readerName_;
    SCARDHANDLE card_ = 0;
    bool connected_ = false;
    DWORD protocol_ = 0;
};
