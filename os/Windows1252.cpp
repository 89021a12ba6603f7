#include "Windows1252.h"

#include "Utf16.h"

namespace os {

namespace {

// Windows-1252 is Latin-1 but for 0x80-0x9F. A table of our own: the
// toolkits' converters go through ICU and its data (a cost at every start),
// or through whatever the system has installed.
constexpr char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

int Windows1252ByteOf(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int>(codePoint);
    // Only an exact match: no look-alike in place of the character.
    for (int i = 0; i < 32; ++i)
        if (High[i] == codePoint)
            return 0x80 + i;
    return -1;
}

char16_t Windows1252CharacterOf(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? High[byte - 0x80] : char16_t(byte);
}

std::string Utf16ToWindows1252(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf16SequenceAt(text, at, codePoint);
        const int byte = length == 0 ? -1 : Windows1252ByteOf(codePoint);
        bytes += byte >= 0 ? static_cast<char>(byte) : '?';
        at += length == 0 ? 1 : length;
    }
    return bytes;
}

std::u16string Windows1252ToUtf16(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = Windows1252CharacterOf(static_cast<unsigned char>(bytes[i]));
    return text;
}

} // namespace os
