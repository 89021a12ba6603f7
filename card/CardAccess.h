// The card state and its five operations: open the reader, start a session,
// read and write the four-byte code, close the reader.
//
// Texts are 8-bit strings: the code travels as the bytes of the string, and
// the failure reports are Windows-1252 bytes. Converting them for display is
// the caller's business.
#pragma once

#include "ReaderRecords.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

// The loaded reader library, its bound entries and the reader handle.
struct TReaderLibrary {
    std::uint8_t ReaderHandle = 0; // low 8 bits of AC_Open's result
    TAC_Open AC_Open = nullptr;
    TAC_StartSession AC_StartSession = nullptr;
    TAC_Close AC_Close = nullptr;
    TAC_EndSession AC_EndSession = nullptr;
    TAC_ExchangeAPDU AC_ExchangeAPDU = nullptr;
    void *LibraryHandle = nullptr;

    // Loads ACSR2032.DLL by bare name. True when it was loaded. The library
    // is never unloaded: it stays until the process ends.
    bool Load();

    // Looks up the five entries. An entry the library lacks stays null and is
    // never called.
    void Bind();
};

// Failure reports, as Windows-1252 bytes.
namespace CardTexts {
inline constexpr char ReaderMissing[] = "Lecteur non pr\xE9sent";
inline constexpr char SessionFailed[] = "Probleme";
inline constexpr char CardMissing[] = "Carte non pr\xE9sente";
inline constexpr char LibraryMissing[] = " Fichier ACSR2032.DLL introuvable ";
} // namespace CardTexts

// A fault inside a reader library's entry (see EntryGuard.h), when OnFault
// raised nothing of its own. Its text is Windows-1252.
class ReaderFault : public std::runtime_error {
public:
    ReaderFault(const std::string &message, std::string entry)
        : std::runtime_error(message), entry_(std::move(entry)) {}

    // The entry that faulted: "AC_Open", "AC_EndSession"...
    const std::string &Entry() const { return entry_; }

private:
    std::string entry_;
};

struct TCardAccess {
    TReaderLibrary Library;
    TSessionRecord Session{};
    TApduRecord Apdu{};

    // Receives each failure report; the operation goes on once it returns.
    std::function<void(const std::string &report)> OnFailure;
    // Receives the message of a fault inside an entry, to raise the caller's
    // own error; the operation never goes on past a fault (a ReaderFault is
    // thrown if this returns). An entry that faulted is never called again
    // by CloseReader, so that ending the tool cannot fault twice the same way.
    std::function<void(const std::string &message)> OnFault;

    // Each operation returns whether the library said it succeeded: false
    // when OnFailure was given a report. The window looks only at the reports.
    bool OpenReader();
    bool StartSession();
    // The code, up to its first zero byte, from what ReplyData holds after
    // the call, whether the read succeeded or not.
    bool ReadCode(std::string &code);
    std::string ReadCode();
    bool WriteCode(const std::string &code);
    // Ends the session and closes the reader; results are not looked at.
    void CloseReader();

private:
    // The result, reported with `text` when it is a failure.
    bool Succeeded(std::int32_t result, const char *text);
    // The command header of the record's next exchange.
    void Header(std::uint8_t ins, std::uint8_t lc, std::uint8_t le);
    // Sends the record, reporting a card that does not answer.
    bool Exchange();
    // Calls an entry with the fault guard armed; an entry that is not bound
    // counts as a call that failed, and is not called.
    template <typename Entry, typename... Arguments>
    std::int32_t Call(Entry entry, const char *name, Arguments... arguments);

    bool endSessionFaulted_ = false;
    bool closeFaulted_ = false;
};
