/*
 * Stands in for a reader library with five functions that log their arguments and return preset
 * results, so a test can check what was called and in which order. BindTo puts them in a
 * TReaderLibrary's entry pointers; calls made through those then land in the one recorder that
 * Recorder() returns. Plain function pointers carry no object, hence the shared instance, whose
 * log and card contents persist between calls.
 */
#include "RecordingEntries.h"

#include <algorithm>
#include <cstring>

namespace {

RecordingEntries recorder;

std::int32_t AC_CALL RecordOpen(std::int32_t first, std::int32_t second) {
    recorder.calls.push_back({.entry = "AC_Open", .openArgs = {first, second}});
    return recorder.openResult;
}

std::int32_t AC_CALL RecordStartSession(std::int32_t handle, TSessionRecord *session) {
    EntryCall call{.entry = "AC_StartSession", .handle = handle};
    std::memcpy(call.session.data(), session->Bytes, 4);
    recorder.calls.push_back(call);
    return recorder.sessionResult;
}

std::int32_t AC_CALL RecordExchange(std::int32_t handle, TApduRecord *apdu) {
    EntryCall call{.entry = "AC_ExchangeAPDU", .handle = handle, .cla = apdu->CLA,
                   .ins = apdu->INS, .p1 = apdu->P1, .p2 = apdu->P2, .lc = apdu->Lc,
                   .le = apdu->Le};
    // Copied for reads too, and whatever Lc says.
    std::memcpy(call.sent.data(), apdu->SendData, 4);
    recorder.calls.push_back(call);
    // A negative exchangeResult leaves both reply and card untouched, though the call is already
    // logged: with -1, a write of "5678" shows in sent while a card holding "1234" keeps it.
    if (recorder.exchangeResult >= 0 && apdu->INS == InsReadCode)
        std::memcpy(apdu->ReplyData, recorder.card.data(), 4);
    if (recorder.exchangeResult >= 0 && apdu->INS == InsWriteCode)
        std::memcpy(recorder.card.data(), apdu->SendData, 4);
    return recorder.exchangeResult;
}

std::int32_t AC_CALL RecordEndSession(std::int32_t handle) {
    recorder.calls.push_back({.entry = "AC_EndSession", .handle = handle});
    return 0;
}

std::int32_t AC_CALL RecordClose(std::int32_t handle) {
    recorder.calls.push_back({.entry = "AC_Close", .handle = handle});
    return 0;
}

bool Missing(const std::vector<std::string> &missing, const char *name) {
    return std::find(missing.begin(), missing.end(), name) != missing.end();
}

} // namespace

RecordingEntries &Recorder() { return recorder; }

// Sets all five pointers each time, so binding again with a shorter list restores entries left
// null before.
void RecordingEntries::BindTo(TReaderLibrary &library, const std::vector<std::string> &missing) {
    library.AC_Open = Missing(missing, "AC_Open") ? nullptr : RecordOpen;
    library.AC_StartSession = Missing(missing, "AC_StartSession") ? nullptr : RecordStartSession;
    library.AC_Close = Missing(missing, "AC_Close") ? nullptr : RecordClose;
    library.AC_EndSession = Missing(missing, "AC_EndSession") ? nullptr : RecordEndSession;
    library.AC_ExchangeAPDU = Missing(missing, "AC_ExchangeAPDU") ? nullptr : RecordExchange;
}

std::vector<std::string> RecordingEntries::EntryNames() const {
    std::vector<std::string> names;
    for (const EntryCall &call : calls)
        names.push_back(call.entry);
    return names;
}
