/*
 * Widens text through the system and narrows it through the layer's Utf16ToAnsi.
 */
#include "Ansi.h"

#include "Win32.h"

#include "vcl/Ansi.h"

namespace {
// The tool's texts are Windows-1252 whatever the system's ANSI code page.
constexpr UINT Windows1252 = 1252;
} // namespace

std::wstring Wide(const AnsiString &text) {
    // MultiByteToWideChar fails on a length of zero.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // Given an explicit size, the call counts no terminator and keeps embedded nulls.
    const int length = MultiByteToWideChar(Windows1252, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(Windows1252, 0, text.data(), size, wide.data(), length);
    return wide;
}

AnsiString Ansi(const std::wstring &text) {
    // The cast relies on wchar_t being 16 bits wide on Windows.
    return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t *>(text.data()), text.size()));
}
