/*
 * Joins and splits surrogate pairs; the reader reports a lone surrogate by returning 0 and leaves
 * codePoint alone, while the writer takes its code point as given, without a check.
 */
#include "Utf16.h"

namespace os {

namespace {

bool HighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool LowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::size_t Utf16SequenceAt(std::u16string_view text, std::size_t at, char32_t &codePoint) {
    const char16_t unit = text[at];
    if (HighSurrogate(unit) && at + 1 < text.size() && LowSurrogate(text[at + 1])) {
        // D83D DE00: 0x3D shifted by ten bits is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
        codePoint = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[at + 1]) - 0xDC00);
        return 2;
    }
    if (HighSurrogate(unit) || LowSurrogate(unit))
        return 0;
    codePoint = unit;
    return 1;
}

void AppendUtf16(std::u16string &text, char32_t codePoint) {
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        text += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
        text += static_cast<char16_t>(codePoint);
    }
}

} // namespace os
