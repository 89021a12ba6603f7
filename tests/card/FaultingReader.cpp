// A reader library whose entries fault on request, for the tests of the
// fault guard and of the window. Otherwise a card holding "1234".
//
//   FAULTING_READER_FAULT  <entry>:<kind>, e.g. AC_EndSession:access (kinds:
//                          access, illegal, division); read at each call
//   FAULTING_READER_LOG    a file each call is appended to, one name a line
#include "RaiseFault.h"

#include "card/ReaderRecords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint8_t card[4] = {'1', '2', '3', '4'};

void Called(const char *entry) {
    if (const char *log = std::getenv("FAULTING_READER_LOG")) {
        if (FILE *file = std::fopen(log, "a")) {
            std::fprintf(file, "%s\n", entry);
            std::fclose(file);
        }
    }
    const char *fault = std::getenv("FAULTING_READER_FAULT");
    if (fault == nullptr)
        return;
    const std::size_t length = std::strlen(entry);
    if (std::strncmp(fault, entry, length) == 0 && fault[length] == ':')
        RaiseFault(fault + length + 1);
}

} // namespace

AC_EXPORT std::int32_t AC_CALL AC_Open(std::int32_t, std::int32_t) {
    Called("AC_Open");
    return 1;
}

AC_EXPORT std::int32_t AC_CALL AC_StartSession(std::int32_t, TSessionRecord *) {
    Called("AC_StartSession");
    return 0;
}

AC_EXPORT std::int32_t AC_CALL AC_ExchangeAPDU(std::int32_t, TApduRecord *apdu) {
    Called("AC_ExchangeAPDU");
    if (apdu->INS == InsWriteCode)
        std::memcpy(card, apdu->SendData, 4);
    else
        std::memcpy(apdu->ReplyData, card, 4);
    return 0;
}

AC_EXPORT std::int32_t AC_CALL AC_EndSession(std::int32_t) {
    Called("AC_EndSession");
    return 0;
}

AC_EXPORT std::int32_t AC_CALL AC_Close(std::int32_t) {
    Called("AC_Close");
    return 0;
}
