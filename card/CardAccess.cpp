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

bool TCardAccess::Succeeded(std::int32_t result, const char *text) {
    if (result >= 0)
        return true;
    if (OnFailure)
        OnFailure(text);
    return false;
}

void TCardAccess::Header(std::uint8_t ins, std::uint8_t lc, std::uint8_t le) {
    Apdu.CLA = 0;
    Apdu.INS = ins;
    Apdu.P1 = 0;
    Apdu.P2 = 0;
    Apdu.Lc = lc;
    Apdu.Le = le;
}

bool TCardAccess::Exchange() {
    return Succeeded(
        Call(Library.AC_ExchangeAPDU, "AC_ExchangeAPDU", HandleArg(Library.ReaderHandle), &Apdu),
        CardTexts::CardMissing);
}

template <typename Entry, typename... Arguments>
std::int32_t TCardAccess::Call(Entry entry, const char *name, Arguments... arguments) {
    if (entry == nullptr)
        return MissingEntryResult;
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
    throw ReaderFault(message, name);
}

bool TCardAccess::OpenReader() {
    const std::int32_t result = Call(Library.AC_Open, "AC_Open", 255, 15);
    Library.ReaderHandle = static_cast<std::uint8_t>(static_cast<std::uint32_t>(result) & 0xFFu);
    return Succeeded(result, CardTexts::ReaderMissing);
}

bool TCardAccess::StartSession() {
    Session.Bytes[0] = 11;
    Session.Bytes[3] = 0;
    Session.Bytes[2] = 0;
    return Succeeded(
        Call(Library.AC_StartSession, "AC_StartSession", HandleArg(Library.ReaderHandle), &Session),
        CardTexts::SessionFailed);
}

bool TCardAccess::ReadCode(std::string &code) {
    Header(InsReadCode, 0, CodeLength);
    const bool read = Exchange();
    // Refreshed whatever the result: after a failed read the box shows what
    // ReplyData holds.
    Apdu.ReplyData[CodeLength] = 0;
    const char *reply = reinterpret_cast<const char *>(Apdu.ReplyData);
    std::size_t length = 0;
    while (length < CodeLength && reply[length] != 0)
        ++length;
    code.assign(reply, length);
    return read;
}

std::string TCardAccess::ReadCode() {
    std::string code;
    ReadCode(code);
    return code;
}

bool TCardAccess::WriteCode(const std::string &code) {
    Header(InsWriteCode, CodeLength, 0);
    // The text and its terminating zero; a long text keeps its first 255
    // bytes so the zero still fits. Bytes past the copy keep what they held.
    const std::size_t length = std::min(code.size(), ApduDataSize - 1);
    std::memcpy(Apdu.SendData, code.data(), length);
    Apdu.SendData[length] = 0;
    return Exchange();
}

void TCardAccess::CloseReader() {
    // Entries never bound (Bind not run, or the library lacks them) are
    // skipped, and so are those that faulted before.
    if (!endSessionFaulted_)
        Call(Library.AC_EndSession, "AC_EndSession", HandleArg(Library.ReaderHandle));
    if (!closeFaulted_)
        Call(Library.AC_Close, "AC_Close", HandleArg(Library.ReaderHandle));
}
