// PC/SC on Windows: winscard, the wide entries for reader names.
#include "PcscPlatform.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// UTF-16 from the system, in UTF-8 as every text of this library; empty
// when it cannot be converted.
std::string Utf8Of(const wchar_t *text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
    return converted;
}

} // namespace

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
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(result), 0, text, 512, nullptr);
    // The text ends with a line break, which would split our one line.
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    return Utf8Of(text, static_cast<int>(length));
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
        Utf8Of(wide.data(), static_cast<int>(std::min<std::size_t>(wideSize, wide.size())));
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
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reader, -1, nullptr, 0);
    if (length <= 0)
        return SCARD_E_UNKNOWN_READER;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reader, -1, wide.data(), length);
    return SCardConnectW(context, wide.c_str(), SCARD_SHARE_SHARED, AnyProtocol, card, protocol);
}

void KeepLoaded() {
    static bool kept = false;
    HMODULE self = nullptr;
    if (!kept)
        kept = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                      GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCSTR>(&KeepLoaded), &self) != 0;
}

} // namespace pcsc
