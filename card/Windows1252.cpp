#include "Windows1252.h"

namespace {

// Windows-1252 is Latin-1 but for 0x80-0x9F. A table of our own: the
// toolkits' converters go through ICU and its data (a cost at every start),
// or through whatever the system has installed.
constexpr char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool HighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool LowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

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
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i];
        if (HighSurrogate(text[i]) && i + 1 < text.size() && LowSurrogate(text[i + 1])) {
            codePoint =
                0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (HighSurrogate(text[i]) || LowSurrogate(text[i])) {
            bytes += '?';
            continue;
        }
        const int byte = Windows1252ByteOf(codePoint);
        bytes += byte >= 0 ? static_cast<char>(byte) : '?';
    }
    return bytes;
}

std::u16string Windows1252ToUtf16(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = Windows1252CharacterOf(static_cast<unsigned char>(bytes[i]));
    return text;
}
