// The window's tests drive and read the fake reader library (FakeReader.h) through
// the same loaded module the window uses.
#pragma once

#include <QString>

#include <cstdint>

namespace ReaderLog {

// Loads the library (by bare name, as the window does) and resets it.
void Reset(std::int32_t openResult = 1, std::int32_t sessionResult = 0,
           std::int32_t exchangeResult = 0, const char *card = "1234");

// The entry named (AC_Open...) faults when called, in the way named (access,
// illegal, division), until the next reset; "" for none.
void FaultIn(const char *entry, const char *kind = "access");

// Every call since the last reset, e.g. "Open(255,15) StartSession(1) Read(1)".
QString Calls();

} // namespace ReaderLog
