#include "CardAccess.h"

#include "DynamicLibrary.h"
#include "EntryGuard.h"

#include "os/DiagnosticLine.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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
    // The box only says the file is missing; a file that is there but does
    // not load is told where the user can find it.
    if (LibraryHandle == nullptr)
        if (const std::string why = dynlib::WhyNotLoaded(ReaderLibraryName); !why.empty())
            os::WriteDiagnosticLine(why);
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

template <typename Entry, typename... Arguments>
std::int32_t TCardAccess::Call(Entry entry, const char *name, Arguments... arguments) {
    std::int32_t result = MissingEntryResult;
    EntryFault fault;
    auto call = [=] { return entry(arguments...); };
    if (CallGuarded(call, result, fault))
        return result;
    const std::string_view faulted = name;
    endSessionFaulted_ = endSessionFaulted_ || faulted == "AC_EndSession";
    closeFaulted_ = closeFaulted_ || faulted == "AC_Close";
    const std::string message = FaultMessage(name, fault);
    if (OnFault)
        OnFault(message);
    throw ReaderFault(message);
}

void TCardAccess::OpenReader() {
    const std::int32_t result =
        Library.AC_Open ? Call(Library.AC_Open, "AC_Open", 255, 15) : MissingEntryResult;
    Library.ReaderHandle = static_cast<std::uint8_t>(static_cast<std::uint32_t>(result) & 0xFFu);
    if (result < 0)
        Report(CardTexts::ReaderMissing);
}

void TCardAccess::StartSession() {
    Session.Bytes[0] = 11;
    Session.Bytes[3] = 0;
    Session.Bytes[2] = 0;
    const std::int32_t result = Library.AC_StartSession
                                    ? Call(Library.AC_StartSession, "AC_StartSession",
                                                     HandleArg(Library.ReaderHandle), &Session)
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
                                    ? Call(Library.AC_ExchangeAPDU, "AC_ExchangeAPDU",
                                                     HandleArg(Library.ReaderHandle), &Apdu)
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
                                    ? Call(Library.AC_ExchangeAPDU, "AC_ExchangeAPDU",
                                                     HandleArg(Library.ReaderHandle), &Apdu)
                                    : MissingEntryResult;
    if (result < 0)
        Report(CardTexts::CardMissing);
}

void TCardAccess::CloseReader() {
    // Results are not looked at; entries never bound (Bind not run, or the
    // library lacks them) are skipped, and so are those that faulted before.
    if (Library.AC_EndSession && !endSessionFaulted_)
        Call(Library.AC_EndSession, "AC_EndSession", HandleArg(Library.ReaderHandle));
    if (Library.AC_Close && !closeFaulted_)
        Call(Library.AC_Close, "AC_Close", HandleArg(Library.ReaderHandle));
}
