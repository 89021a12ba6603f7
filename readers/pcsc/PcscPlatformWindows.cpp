// PC/SC on Windows: winscard, the wide entries for reader names.
#include "PcscPlatform.h"

#include "os/SystemText.h"
#include "os/Utf8.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace pcsc {

// Windows runs PC/SC as a system service, which it stops when the last reader
// is unplugged and starts again when one is plugged in.
extern const char ServiceNotRunning[] =
    "Smart Card service not running: plug in a card reader, which starts it, or start it in "
    "Services (\"Smart Card\")";
extern const char ServiceUnreachable[] = "cannot reach the Smart Card service: check that it runs";

// The system's own words for a result, in its language, as every line is;
// none when it has none.
std::string ResultWords(LONG result) {
    return os::SystemWords(static_cast<DWORD>(result));
}

// Reader names cross as UTF-16 and are UTF-8 here, as the setting that
// chooses a reader and the lines that name it are. The 8-bit entries give
// them in the ANSI code page, where a character beyond it is lost; and
// Wine's, for a name beyond ASCII, leave pieces of the name behind it in the
// list, as names of their own.
LONG ListReaderNames(SCARDCONTEXT context, char *names, DWORD *size) {
    DWORD wideSize = 0;
    LONG result = SCardListReadersW(context, nullptr, nullptr, &wideSize);
    if (result != SCARD_S_SUCCESS)
        return result;
    std::wstring wide(wideSize, L'\0');
    result = SCardListReadersW(context, nullptr, wide.data(), &wideSize);
    if (result != SCARD_S_SUCCESS)
        return result;
    // Every name with its end, and the empty name that ends the list.
    const std::string list =
        os::Utf8Of(std::wstring_view(wide).substr(0, std::min<std::size_t>(wideSize, wide.size())));
    if (list.empty())
        return SCARD_E_NO_READERS_AVAILABLE;
    const DWORD needed = static_cast<DWORD>(list.size());
    if (names != nullptr && *size < needed) {
        *size = needed;
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    if (names != nullptr)
        std::memcpy(names, list.data(), list.size());
    *size = needed;
    return SCARD_S_SUCCESS;
}

LONG ConnectReader(SCARDCONTEXT context, const char *reader, SCARDHANDLE *card, DWORD *protocol) {
    // A name that is not UTF-8 is no reader's.
    if (!os::IsUtf8(reader))
        return SCARD_E_UNKNOWN_READER;
    return SCardConnectW(context, os::WideOf(reader).c_str(), SCARD_SHARE_SHARED, AnyProtocol, card,
                         protocol);
}

void KeepLoaded() {
    static bool kept = false;
    HMODULE self = nullptr;
    if (!kept)
        kept = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                      GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCSTR>(&KeepLoaded), &self) != 0;
}

void *HoldLoaded() {
    HMODULE self = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&HoldLoaded), &self) == 0)
        return nullptr;
    return self;
}

void LetUnload(void *hold) {
    if (hold != nullptr)
        FreeLibrary(static_cast<HMODULE>(hold));
}

} // namespace pcsc
