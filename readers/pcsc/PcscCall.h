// One PC/SC call under a deadline, on a thread of its own: the link (a
// context and its connection) and the job (what the call reads and writes)
// it shares with that thread, and the calls PcscReader makes.
#pragma once

#include "PcscReader.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PcscReader::Link {
    SCARDCONTEXT context = 0;
    bool hasContext = false;
    SCARDHANDLE card = 0;
    bool connected = false;
    DWORD protocol = 0;
};

// Owned by the call's thread as much as by the caller, who may have given up
// on it: a late call must write nowhere else.
struct PcscReader::Job {
    std::string readerName;
    std::vector<char> names;
    std::array<std::uint8_t, 5 + CodeLength> command{};
    DWORD commandLength = 0;
    std::uint8_t reply[2 + ApduDataSize] = {};
    DWORD replyLength = 0;
};

namespace pcsc {

// What a call past its deadline gives: the call itself goes on, alone.
inline constexpr LONG NoAnswer = SCARD_E_TIMEOUT;

// Ends what a link holds, the card left as it is; for a link given up after
// a late call, the card is reset, as it may be halfway through something.
void EndLink(PcscReader::Link &link, DWORD disposition);

LONG EstablishCall(PcscReader::Link &link, PcscReader::Job &job);
LONG ListCall(PcscReader::Link &link, PcscReader::Job &job);
LONG ConnectCall(PcscReader::Link &link, PcscReader::Job &job);
LONG ReconnectCall(PcscReader::Link &link, PcscReader::Job &job);
LONG DisconnectCall(PcscReader::Link &link, PcscReader::Job &job);
LONG ReleaseCall(PcscReader::Link &link, PcscReader::Job &job);
LONG TransmitCall(PcscReader::Link &link, PcscReader::Job &job);
LONG BeginCall(PcscReader::Link &link, PcscReader::Job &job);
LONG EndCall(PcscReader::Link &link, PcscReader::Job &job);

} // namespace pcsc
