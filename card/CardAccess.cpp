#include "CardAccess.h"

#include "DynamicLibrary.h"

#include <algorithm>
#include <cstring>

namespace {

// A missing entry counts as a call that failed.
constexpr std::int32_t MissingEntryResult = -1;

std::int32_t HandleArg(std::uint8_t handle) { return static_cast<std::int32_t>(handle); }

template <typename Entry> void Bind(Entry &entry, void *library, const char *name) {
    entry = reinterpret_cast<Entry>(dynlib::Find(library, name));
}

} // namespace

bool TReaderLibrary::Load() {
    // Deliberately never released: the entries are called until the process ends.
    LibraryHandle = dynlib::Open(ReaderLibraryName);
    return LibraryHandle != nullptr;
}

void TReaderLibrary::Bind() {
    if (LibraryHandle == nullptr)
        return;
    ::Bind(AC_Open, LibraryHandle, "AC_Open");
    ::Bind(AC_StartSession, LibraryHandle, "AC_StartSession");
    ::Bind(AC_Close, LibraryHandle, "AC_Close");
    ::Bind(AC_EndSession, LibraryHandle, "AC_EndSession");
    ::Bind(AC_ExchangeAPDU, LibraryHandle, "AC_ExchangeAPDU");
}

void TCardAccess::Report(const char *text) {
    if (OnFailure)
        OnFailure(text);
}

void TCardAccess::OpenReader() {
    const std::int32_t result = Library.AC_Open ? Library.AC_Open(255, 15) : MissingEntryResult;
    Library.ReaderHandle = static_cast<std::uint8_t>(static_cast<std::uint32_t>(result) & 0xFFu);
    if (result < 0)
        Report(CardTexts::ReaderMissing);
}

void TCardAccess::StartSession() {
    Session.Bytes[0] = 11;
    Session.Bytes[3] = 0;
    Session.Bytes[2] = 0;
    const std::int32_t result = Library.AC_StartSession
                                    ? Library.AC_StartSession(HandleArg(Library.ReaderHandle), &Session)
                                    : MissingEntryResult;
    if (result < 0)
        Report(CardTexts::SessionFailed);
}

std::string TCardAccess::ReadCode() {
    Apdu.CLA = 0;
    Apdu.INS = InsReadCode;
    Apdu.P1 = 0;
    Apdu.P2 = 0;
    Apdu.Lc = 0;
    Apdu.Le = CodeLength;
    const std::int32_t result = Library.AC_ExchangeAPDU
                                    ? Library.AC_ExchangeAPDU(HandleArg(Library.ReaderHandle), &Apdu)
                                    : MissingEntryResult;
    if (result < 0)
        Report(CardTexts::CardMissing);
    // Refreshed whatever the result: after a failed read the box shows what
    // ReplyData holds.
    Apdu.ReplyData[CodeLength] = 0;
    const char *reply = reinterpret_cast<const char *>(Apdu.ReplyData);
    std::size_t length = 0;
    while (length < CodeLength && reply[length] != 0)
        ++length;
    return std::string(reply, length);
}

void TCardAccess::WriteCode(const std::string &code) {
    Apdu.CLA = 0;
    Apdu.INS = InsWriteCode;
    Apdu.P1 = 0;
    Apdu.P2 = 0;
    Apdu.Lc = CodeLength;
    Apdu.Le = 0;
    // The text and its terminating zero; a long text keeps its first 255
    // bytes so the zero still fits. Bytes past the copy keep what they held.
    const std::size_t length = std::min(code.size(), ApduDataSize - 1);
    std::memcpy(Apdu.SendData, code.data(), length);
    Apdu.SendData[length] = 0;
    const std::int32_t result = Library.AC_ExchangeAPDU
                                    ? Library.AC_ExchangeAPDU(HandleArg(Library.ReaderHandle), &Apdu)
                                    : MissingEntryResult;
    if (result < 0)
        Report(CardTexts::CardMissing);
}

void TCardAccess::CloseReader() {
    // Results are not looked at; entries never bound (Bind not run, or the
    // library lacks them) are skipped.
    if (Library.AC_EndSession)
        Library.AC_EndSession(HandleArg(Library.ReaderHandle));
    if (Library.AC_Close)
        Library.AC_Close(HandleArg(Library.ReaderHandle));
}
