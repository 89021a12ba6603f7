// Records and entry signatures shared by the tool and every reader library.
//
// A reader library is a shared library named ACSR2032.DLL exporting five
// entries with C linkage. The tool loads it at run time; reader libraries of
// our own include this header so that both sides agree on every byte.
#pragma once

#include <cstddef>
#include <cstdint>

// 32-bit Windows entries remove their own arguments; everywhere else the
// platform's C convention applies.
#if defined(_WIN32) && !defined(_WIN64)
#define AC_CALL __stdcall
#else
#define AC_CALL
#endif

inline constexpr std::size_t SessionRecordSize = 140;
inline constexpr std::size_t ApduDataSize = 256;
inline constexpr std::size_t ApduTailSize = 36;
inline constexpr std::size_t ApduRecordSize = 560;

// Given to AC_StartSession. The tool sets bytes 0, 3 and 2 before every
// session start and never reads the record; the rest belongs to the library.
struct TSessionRecord {
    std::uint8_t Bytes[SessionRecordSize];
};

// Given to AC_ExchangeAPDU: one command and its reply. Lc and Le are 32-bit
// little-endian counts (0 or 4), not the single bytes of a wire APDU.
struct TApduRecord {
    std::uint8_t CLA;
    std::uint8_t INS;
    std::uint8_t P1;
    std::uint8_t P2;
    std::int32_t Lc;                      // bytes of SendData to send
    std::int32_t Le;                      // bytes expected back in ReplyData
    std::uint8_t SendData[ApduDataSize];  // in: outgoing data
    std::uint8_t ReplyData[ApduDataSize]; // out: filled by the library
    std::uint8_t Tail[ApduTailSize];      // never set or read by the tool
};

static_assert(sizeof(TSessionRecord) == SessionRecordSize);
static_assert(sizeof(TApduRecord) == ApduRecordSize);
static_assert(offsetof(TApduRecord, CLA) == 0);
static_assert(offsetof(TApduRecord, INS) == 1);
static_assert(offsetof(TApduRecord, P1) == 2);
static_assert(offsetof(TApduRecord, P2) == 3);
static_assert(offsetof(TApduRecord, Lc) == 4);
static_assert(offsetof(TApduRecord, Le) == 8);
static_assert(offsetof(TApduRecord, SendData) == 12);
static_assert(offsetof(TApduRecord, ReplyData) == 268);
static_assert(offsetof(TApduRecord, Tail) == 524);

// Instructions the tool sends (class 0, both parameter bytes 0).
inline constexpr std::uint8_t InsReadCode = 1;  // Le 4: code into ReplyData
inline constexpr std::uint8_t InsWriteCode = 2; // Lc 4: first 4 bytes of SendData
inline constexpr std::int32_t CodeLength = 4;

// The entries. Every argument is a 32-bit integer or an address; every
// result is a signed 32-bit integer, negative on failure. The handle is the
// low byte of AC_Open's result, zero-extended.
//   AC_Open(255, 15)                 -> handle in the low 8 bits; < 0: no reader
//   AC_StartSession(handle, session) -> < 0: the session did not start
//   AC_ExchangeAPDU(handle, apdu)    -> < 0: the command failed
//   AC_EndSession(handle), AC_Close(handle) -> result not looked at
extern "C" {
using TAC_Open = std::int32_t(AC_CALL *)(std::int32_t, std::int32_t);
using TAC_StartSession = std::int32_t(AC_CALL *)(std::int32_t, TSessionRecord *);
using TAC_Close = std::int32_t(AC_CALL *)(std::int32_t);
using TAC_EndSession = std::int32_t(AC_CALL *)(std::int32_t);
using TAC_ExchangeAPDU = std::int32_t(AC_CALL *)(std::int32_t, TApduRecord *);
}

inline constexpr char ReaderLibraryName[] = "ACSR2032.DLL";

// Reader libraries of our own mark their entries with this. On Windows the
// exports come from readers/ACSR2032.def alone: __declspec(dllexport) beside
// it would add the decorated 32-bit names (AC_Open@8) as duplicates.
#if defined(_WIN32)
#define AC_EXPORT extern "C"
#else
#define AC_EXPORT extern "C" __attribute__((visibility("default")))
#endif
