#include "Win32.h"

#include "vcl/Ansi.h"

namespace {
// The tool's texts are Windows-1252 whatever the system's ANSI code page.
constexpr UINT Windows1252 = 1252;
} // namespace

int AnsiByteOf(char32_t codePoint) {
    wchar_t units[2];
    int count = 1;
    if (codePoint >= 0x10000) {
        units[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        count = 2;
    } else {
        units[0] = static_cast<wchar_t>(codePoint);
    }
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int written = WideCharToMultiByte(Windows1252, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                            sizeof bytes, nullptr, &usedDefault);
    if (written != 1 || usedDefault)
        return -1;
    // Only an exact match: no look-alike in place of the character.
    wchar_t back = 0;
    if (MultiByteToWideChar(Windows1252, 0, bytes, 1, &back, 1) != 1 || count != 1 || back != units[0])
        return -1;
    return static_cast<unsigned char>(bytes[0]);
}

std::u16string AnsiToUtf16(const AnsiString &text) {
    const std::wstring wide = Wide(text);
    return std::u16string(wide.begin(), wide.end());
}

std::wstring Wide(const AnsiString &text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(Windows1252, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(Windows1252, 0, text.data(), size, wide.data(), length);
    return wide;
}

AnsiString Ansi(const std::wstring &text) {
    return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t *>(text.data()), text.size()));
}
