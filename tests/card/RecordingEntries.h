// Reader entries of our own that record every call, with results a test sets.
#pragma once

#include "card/CardAccess.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct EntryCall {
    std::string entry;
    std::int32_t handle = 0;
    std::array<std::int32_t, 2> openArgs{}; // AC_Open's two arguments
    // For AC_StartSession: bytes 0 to 3 of the session record as given.
    // For AC_ExchangeAPDU: the header and the first four bytes of SendData.
    std::array<std::uint8_t, 4> session{};
    std::uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    std::int32_t lc = 0, le = 0;
    std::array<std::uint8_t, 4> sent{};
};

struct RecordingEntries {
    std::int32_t openResult = 1;
    std::int32_t sessionResult = 0;
    std::int32_t exchangeResult = 0;
    // What a read puts into ReplyData when it succeeds.
    std::array<std::uint8_t, 4> card{'1', '2', '3', '4'};
    std::vector<EntryCall> calls;

    // Binds all five entries to the recorder, or all but the ones named.
    void BindTo(TReaderLibrary &library, const std::vector<std::string> &missing = {});
    std::vector<std::string> EntryNames() const;
};

// The recorder the entries write to (entries are plain functions).
RecordingEntries &Recorder();
