// A reader library for the window's tests: it records every call as text and
// answers as the test tells it. Built as ACSR2032.DLL in a folder of its own
// and found through LD_LIBRARY_PATH, so the window loads it the real way.
#include "card/ReaderRecords.h"
#include "RaiseFault.h"

#include <cstring>
#include <string>

namespace {

struct Behaviour {
    std::int32_t openResult = 1;
    std::int32_t sessionResult = 0;
    std::int32_t exchangeResult = 0;
    std::uint8_t card[4] = {'1', '2', '3', '4'};
};

Behaviour behaviour;
std::string calls;
// The entry that faults when called, and how (see RaiseFault).
std::string faultingEntry, faultKind;

// Bytes as text: printable ones as they are, others as \xNN.
std::string Bytes(const std::uint8_t *bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
            text += static_cast<char>(bytes[i]);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            text += {'\\', 'x', hex[bytes[i] >> 4], hex[bytes[i] & 15]};
        }
    }
    return text;
}

void Record(const std::string &call) {
    if (!calls.empty())
        calls += ' ';
    calls += call;
}

void FaultIfAsked(const char *entry) {
    if (faultingEntry == entry)
        RaiseFault(faultKind.c_str());
}

} // namespace

AC_EXPORT std::int32_t AC_CALL AC_Open(std::int32_t first, std::int32_t second) {
    Record("Open(" + std::to_string(first) + "," + std::to_string(second) + ")");
    FaultIfAsked("AC_Open");
    return behaviour.openResult;
}

AC_EXPORT std::int32_t AC_CALL AC_StartSession(std::int32_t handle, TSessionRecord *) {
    Record("StartSession(" + std::to_string(handle) + ")");
    FaultIfAsked("AC_StartSession");
    return behaviour.sessionResult;
}

AC_EXPORT std::int32_t AC_CALL AC_ExchangeAPDU(std::int32_t handle, TApduRecord *apdu) {
    if (apdu->INS == InsWriteCode) {
        Record("Write(" + std::to_string(handle) + "," + Bytes(apdu->SendData, 4) + ")");
        FaultIfAsked("AC_ExchangeAPDU");
        if (behaviour.exchangeResult >= 0)
            std::memcpy(behaviour.card, apdu->SendData, 4);
    } else {
        Record("Read(" + std::to_string(handle) + ")");
        FaultIfAsked("AC_ExchangeAPDU");
        if (behaviour.exchangeResult >= 0)
            std::memcpy(apdu->ReplyData, behaviour.card, 4);
    }
    return behaviour.exchangeResult;
}

AC_EXPORT std::int32_t AC_CALL AC_EndSession(std::int32_t handle) {
    Record("EndSession(" + std::to_string(handle) + ")");
    FaultIfAsked("AC_EndSession");
    return 0;
}

AC_EXPORT std::int32_t AC_CALL AC_Close(std::int32_t handle) {
    Record("Close(" + std::to_string(handle) + ")");
    FaultIfAsked("AC_Close");
    return 0;
}

// For the tests.
AC_EXPORT void RecordingReader_Reset(std::int32_t openResult, std::int32_t sessionResult,
                                     std::int32_t exchangeResult, const char *card) {
    behaviour = Behaviour{openResult, sessionResult, exchangeResult, {}};
    std::memcpy(behaviour.card, card, 4);
    calls.clear();
    faultingEntry.clear();
}

// The entry named faults the next times it is called, in the way named.
AC_EXPORT void RecordingReader_FaultIn(const char *entry, const char *kind) {
    faultingEntry = entry;
    faultKind = kind;
}

AC_EXPORT const char *RecordingReader_Calls() { return calls.c_str(); }
