/*
 * Plays a card reader library for tests. The AC_ entries share one FakeReader, which holds the
 * results to return, the four bytes on the card, the fault to cause and the calls made so far.
 * Each entry passes its call to Called(), which records it and causes a fault if one is asked for;
 * otherwise the entry returns its preset result. Tests reach that state through Fake() or the
 * exported FakeReader_ functions, and BindTo() points a TReaderLibrary at the entries.
 */
#include "FakeReader.h"

#include "RaiseFault.h"

#include "os/Hex.h"
#if defined(FAKE_READER_LIBRARY)
#include "HandledFault.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

FakeReader fake;

// Bytes as text: printable ones as they are, others as \xNN.
std::string Bytes(const std::array<std::uint8_t, 4> &bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            text += "\\x" + os::Hex(byte, 2);
        }
    }
    return text;
}

// The fault asked of this call, if any: "" for none. FAKE_READER_FAULT may
// name an exchange by what it does, as Text() does.
std::string FaultAsked(const EntryCall &call) {
    // A fault set in the object wins outright: when it names another entry, the environment
    // variable is not consulted.
    if (!fake.faultEntry.empty())
        return fake.faultEntry == call.entry ? fake.faultKind : std::string();
    const char *fault = std::getenv("FAKE_READER_FAULT");
    if (fault == nullptr)
        return {};
    const std::string_view asked(fault);
    // "Write:hang" splits at 5 into the name "Write" and the kind "hang", and matches an exchange
    // whose INS is InsWriteCode. Any other exchange answers to "Read".
    const std::size_t colon = asked.find(':');
    const std::string_view name = asked.substr(0, colon);
    const bool exchange = call.entry == "AC_ExchangeAPDU";
    // The missing colon is tested here because colon + 1 below would wrap from npos to 0 and
    // return the whole text as the kind.
    if (colon == std::string_view::npos ||
        (name != call.entry && !(exchange && name == (call.ins == InsWriteCode ? "Write" : "Read"))))
        return {};
    return std::string(asked.substr(colon + 1));
}

// Records the call and does what was asked of this entry. True, with the
// result the entry is to return, after a fault the library handled itself.
bool Called(const EntryCall &call, std::int32_t &result) {
    // Recorded before any fault, so a call that never returns is still listed.
    fake.calls.push_back(call);
    if (const char *log = std::getenv("FAKE_READER_LOG")) {
        // Opened and closed for each call, so the line is already written out if the fault then
        // hangs or ends the process.
        if (FILE *file = std::fopen(log, "a")) {
            std::fprintf(file, "%s\n", call.entry.c_str());
            std::fclose(file);
        }
    }
    const std::string kind = FaultAsked(call);
    if (kind.empty())
        return false;
    if (kind == "hang") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
#if defined(FAKE_READER_LIBRARY)
    // In the library build a fault may be raised and handled in here, and its result replaces the
    // entry's own: "cxx" gives 5. A kind that RunHandledFault() does not take goes to
    // RaiseFault().
    int handled = 0;
    if (kind == "cxx") {
        try {
            throw std::runtime_error("handled inside");
        } catch (const std::runtime_error &) {
            handled = 5;
        }
    } else if (!RunHandledFault(kind.c_str(), handled)) {
        RaiseFault(kind.c_str());
        return false;
    }
    result = handled;
    return true;
#else
    (void)result;
    RaiseFault(kind.c_str());
    return false;
#endif
}

bool Missing(const std::vector<std::string> &missing, const char *name) {
    return std::find(missing.begin(), missing.end(), name) != missing.end();
}

} // namespace

AC_EXPORT std::int32_t AC_CALL AC_Open(std::int32_t first, std::int32_t second) {
    // Starts as the preset result, and Called() changes it only after a handled fault, so its
    // return value can be ignored here. The session, end and close entries work the same way.
    std::int32_t result = fake.openResult;
    Called({.entry = "AC_Open", .openArgs = {first, second}}, result);
    return result;
}

AC_EXPORT std::int32_t AC_CALL AC_StartSession(std::int32_t handle, TSessionRecord *session) {
    EntryCall call{.entry = "AC_StartSession", .handle = handle};
    std::memcpy(call.session.data(), session->Bytes, 4);
    std::int32_t result = fake.sessionResult;
    Called(call, result);
    return result;
}

AC_EXPORT std::int32_t AC_CALL AC_ExchangeAPDU(std::int32_t handle, TApduRecord *apdu) {
    EntryCall call{.entry = "AC_ExchangeAPDU",
                   .handle = handle,
                   .cla = apdu->CLA,
                   .ins = apdu->INS,
                   .p1 = apdu->P1,
                   .p2 = apdu->P2,
                   .lc = apdu->Lc,
                   .le = apdu->Le};
    std::memcpy(call.sent.data(), apdu->SendData, 4);
    // Here the return value matters: after a handled fault the exchange must leave both the card
    // and the reply untouched.
    if (std::int32_t handled = 0; Called(call, handled))
        return handled;
    // A negative exchangeResult is a failed exchange and moves no bytes. Otherwise a write
    // replaces the card's four bytes, and a later read returns them.
    if (fake.exchangeResult >= 0 && apdu->INS == InsReadCode)
        std::memcpy(apdu->ReplyData, fake.card.data(), 4);
    if (fake.exchangeResult >= 0 && apdu->INS == InsWriteCode)
        std::memcpy(fake.card.data(), apdu->SendData, 4);
    return fake.exchangeResult;
}

AC_EXPORT std::int32_t AC_CALL AC_EndSession(std::int32_t handle) {
    std::int32_t result = 0;
    Called({.entry = "AC_EndSession", .handle = handle}, result);
    return result;
}

AC_EXPORT std::int32_t AC_CALL AC_Close(std::int32_t handle) {
    std::int32_t result = 0;
    Called({.entry = "AC_Close", .handle = handle}, result);
    return result;
}

AC_EXPORT void FakeReader_Reset(std::int32_t openResult, std::int32_t sessionResult,
                                std::int32_t exchangeResult, const char *card) {
    // Replaces the whole object, so recorded calls and a fault set earlier go too. The card
    // argument must point to at least four bytes.
    fake = FakeReader{};
    fake.openResult = openResult;
    fake.sessionResult = sessionResult;
    fake.exchangeResult = exchangeResult;
    std::memcpy(fake.card.data(), card, 4);
}

// The entry named faults the next times it is called, in the way named.
AC_EXPORT void FakeReader_FaultIn(const char *entry, const char *kind) {
    // Stays in force for later calls until it is set again or reset; an empty entry name hands the
    // choice back to FAKE_READER_FAULT.
    fake.faultEntry = entry;
    fake.faultKind = kind;
}

AC_EXPORT const char *FakeReader_Calls() {
    // Static so that the pointer outlives the call; the next call overwrites the text, so a caller
    // must copy what it wants to keep.
    static std::string text;
    text = fake.Text();
    return text.c_str();
}

FakeReader &Fake() {
    return fake;
}

void FakeReader::BindTo(TReaderLibrary &library, const std::vector<std::string> &missing) {
    // A name listed as missing is bound to null, as if the library did not export it.
    library.AC_Open = Missing(missing, "AC_Open") ? nullptr : ::AC_Open;
    library.AC_StartSession = Missing(missing, "AC_StartSession") ? nullptr : ::AC_StartSession;
    library.AC_Close = Missing(missing, "AC_Close") ? nullptr : ::AC_Close;
    library.AC_EndSession = Missing(missing, "AC_EndSession") ? nullptr : ::AC_EndSession;
    library.AC_ExchangeAPDU = Missing(missing, "AC_ExchangeAPDU") ? nullptr : ::AC_ExchangeAPDU;
}

std::vector<std::string> FakeReader::EntryNames() const {
    std::vector<std::string> names;
    for (const EntryCall &call : calls)
        names.push_back(call.entry);
    return names;
}

// Joins the calls with single spaces, such as "Open(0,1) StartSession(7) Read(7)". A write also
// shows the bytes sent, and an entry not tested for by name comes out as Close.
std::string FakeReader::Text() const {
    std::string text;
    for (const EntryCall &call : calls) {
        if (!text.empty())
            text += ' ';
        const std::string handle = std::to_string(call.handle);
        if (call.entry == "AC_Open")
            text += "Open(" + std::to_string(call.openArgs[0]) + "," +
                    std::to_string(call.openArgs[1]) + ")";
        else if (call.entry == "AC_StartSession")
            text += "StartSession(" + handle + ")";
        else if (call.entry == "AC_ExchangeAPDU" && call.ins == InsWriteCode)
            text += "Write(" + handle + "," + Bytes(call.sent) + ")";
        else if (call.entry == "AC_ExchangeAPDU")
            text += "Read(" + handle + ")";
        else if (call.entry == "AC_EndSession")
            text += "EndSession(" + handle + ")";
        else
            text += "Close(" + handle + ")";
    }
    return text;
}
