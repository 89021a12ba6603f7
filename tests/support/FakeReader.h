// A reader library of the tests' own: a card holding "1234", every call
// recorded, results and faults as the test asks. One source, built two ways:
//
//   fake_reader   ACSR2032.DLL, loaded by bare name as the tool loads its
//                 own. A test in the same process drives it through its
//                 control entries (Linux only: on Windows the library
//                 exports its five entries alone):
//                   FakeReader_Reset(open, session, exchange, card)
//                   FakeReader_FaultIn(entry, kind)
//                   FakeReader_Calls()  every call as text, e.g.
//                                       "Open(255,15) StartSession(1) Read(1)"
//                 and a test in another process through the environment,
//                 read at each call:
//                   FAKE_READER_FAULT  <entry>:<kind>, e.g. AC_EndSession:access;
//                                      an exchange may be named by what it
//                                      does instead, Read or Write
//                   FAKE_READER_LOG    a file each call is appended to, one
//                                      entry name a line
//   fake_entries  the same entries bound in place of a loaded library
//                 (BindTo), the test setting and reading Fake() itself.
//
// Fault kinds: those nothing handles (access, illegal, division, stack:
// RaiseFault.h); in the library only, those it handles itself (cxx, a C++
// exception caught inside: 5; the others in HandledFault.h), after which
// the entry returns that result instead of its own; "hang", an entry that
// never returns.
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

struct FakeReader {
    std::int32_t openResult = 1;
    std::int32_t sessionResult = 0;
    std::int32_t exchangeResult = 0;
    // What a read puts into ReplyData when it succeeds; a write's bytes.
    std::array<std::uint8_t, 4> card{'1', '2', '3', '4'};
    // The entry that faults when called, and how; none when empty (then
    // FAKE_READER_FAULT decides).
    std::string faultEntry, faultKind;
    std::vector<EntryCall> calls;

    // Binds all five entries to this module's, or all but the ones named.
    void BindTo(TReaderLibrary &library, const std::vector<std::string> &missing = {});
    std::vector<std::string> EntryNames() const;
    // The calls as FakeReader_Calls gives them.
    std::string Text() const;
};

// The fake the entries of this module act on (entries are plain functions).
FakeReader &Fake();
