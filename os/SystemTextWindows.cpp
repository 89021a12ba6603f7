// The system's words for an error code, asked wide so that they come in
// UTF-8 whatever the ANSI code page.
#include "SystemText.h"

#include "Utf8.h"

#include <windows.h>

namespace os {

std::string SystemWords(ErrorCode code) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string words = length && text ? Utf8Of(std::wstring_view(text, length)) : std::string();
    if (text != nullptr)
        LocalFree(text);
    return OneLine(std::move(words));
}

} // namespace os
