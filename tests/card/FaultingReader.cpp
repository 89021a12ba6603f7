// A reader library whose entries fault on request, for the tests of the
// fault guard and of the window. Otherwise a card holding "1234".
//
//   FAULTING_READER_FAULT  <entry>:<kind>, e.g. AC_EndSession:access, read at
//                          each call. Kinds: the faults nothing handles
//                          (access, illegal, division, stack: RaiseFault.h);
//                          faults the library handles itself (cxx, a C++
//                          exception caught inside: 5; the others in
//                          HandledFault.h), after which the entry returns
//                          that result instead of its own
//   FAULTING_READER_LOG    a file each call is appended to, one name a line
#include "HandledFault.h"
#include "RaiseFault.h"

#include "card/ReaderRecords.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

std::uint8_t card[4] = {'1', '2', '3', '4'};

// Logs the call and does what was asked of this entry. True, with the
// result the entry is to return, after a fault the library handled itself.
bool Called(const char *entry, std::int32_t &result) {
    if (const char *log = std::getenv("FAULTING_READER_LOG")) {
        if (FILE *file = std::fopen(log, "a")) {
            std::fprintf(file, "%s\n", entry);
            std::fclose(file);
        }
    }
    const char *fault = std::getenv("FAULTING_READER_FAULT");
    if (fault == nullptr)
        return false;
    const std::size_t length = std::strlen(entry);
    if (std::strncmp(fault, entry, length) != 0 || fault[length] != ':')
        return false;
    const char *kind = fault + length + 1;
    int handled = 0;
    if (std::strcmp(kind, "cxx") == 0) {
        try {
            throw std::runtime_error("handled inside");
        } catch (const std::runtime_error &) {
            handled = 5;
        }
    } else if (!RunHandledFault(kind, handled)) {
        RaiseFault(kind);
        return false;
    }
    result = handled;
    return true;
}

} // namespace

AC_EXPORT std::int32_t AC_CALL AC_Open(std::int32_t, std::int32_t) {
    std::int32_t handled = 0;
    return Called("AC_Open", handled) ? handled : 1;
}

AC_EXPORT std::int32_t AC_CALL AC_StartSession(std::int32_t, TSessionRecord *) {
    std::int32_t handled = 0;
    return Called("AC_StartSession", handled) ? handled : 0;
}

AC_EXPORT std::int32_t AC_CALL AC_ExchangeAPDU(std::int32_t, TApduRecord *apdu) {
    if (std::int32_t handled = 0; Called("AC_ExchangeAPDU", handled))
        return handled;
    if (apdu->INS == InsWriteCode)
        std::memcpy(card, apdu->SendData, 4);
    else
        std::memcpy(apdu->ReplyData, card, 4);
    return 0;
}

AC_EXPORT std::int32_t AC_CALL AC_EndSession(std::int32_t) {
    std::int32_t handled = 0;
    return Called("AC_EndSession", handled) ? handled : 0;
}

AC_EXPORT std::int32_t AC_CALL AC_Close(std::int32_t) {
    std::int32_t handled = 0;
    return Called("AC_Close", handled) ? handled : 0;
}
