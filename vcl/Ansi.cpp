/*
 * Turns UTF-16 text into one byte per character, with '?' for a surrogate that has no partner and
 * for a character AnsiByteOf has no byte for.
 */
#include "Ansi.h"

namespace {

bool HighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool LowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

AnsiString Utf16ToAnsi(std::u16string_view text) {
    AnsiString bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i];
        if (HighSurrogate(text[i]) && i + 1 < text.size() && LowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. Stepping over the low half keeps the pair to one output byte.
            codePoint = 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (HighSurrogate(text[i]) || LowSurrogate(text[i])) {
            bytes += '?';
            continue;
        }
        // Windows-1252 is ASCII below 0x80 and Latin-1 from 0xA0 to 0xFF; the
        // converter decides the rest.
        if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
            bytes += static_cast<char>(codePoint);
            continue;
        }
        const int byte = AnsiByteOf(codePoint);
        bytes += byte >= 0 ? static_cast<char>(byte) : '?';
    }
    return bytes;
}
