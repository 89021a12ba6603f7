/*
 * Converts between UTF-8 and UTF-16 by walking the text one code point at a time. Utf8SequenceAt
 * is the one judge of what is well formed, for the check and for the conversion alike. Its 0 makes
 * IsUtf8 stop, while Utf8ToUtf16 writes a replacement and goes on.
 */
#include "Utf8.h"

#include "Utf16.h"

namespace os {

namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf8(std::string &text, char32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        // U+00E9 becomes C3 A9: the upper bits 3 go into the lead byte, the lower six, 0x29, into
        // the continuation byte.
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

// On a 0 codePoint may hold a half-built value, so callers must look at the length first.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t &codePoint) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms, and leads past F4 only code points past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // E2 82 AC grows from 0x2 to 0x82 to 0x20AC, six bits for each continuation byte.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The lead byte alone doesn't rule out every bad form: E0 80 AF passes the loop but yields
    // 0x2F, below 0x800, and F4 90 80 80 yields 0x110000.
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(text, at, codePoint);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string wide;
    // Enough for the whole result: no sequence gives more units than it has bytes.
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(text, at, codePoint);
        AppendUtf16(wide, length == 0 ? Replacement : codePoint);
        // Stepping a single byte lets a good character after a broken sequence survive: E2 82 41
        // gives two replacements, then "A".
        at += length == 0 ? 1 : length;
    }
    return wide;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string narrow;
    // Only a first guess, since a single unit such as U+20AC takes three bytes.
    narrow.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf16SequenceAt(text, at, codePoint);
        AppendUtf8(narrow, length == 0 ? Replacement : codePoint);
        at += length == 0 ? 1 : length;
    }
    return narrow;
}

} // namespace os
