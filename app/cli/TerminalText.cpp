#include "TerminalText.h"

#include "card/Windows1252.h"

#include <cstdio>

namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf16(std::u16string &text, char32_t codePoint) {
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        text += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
        text += static_cast<char16_t>(codePoint);
    }
}

void AppendUtf8(std::string &text, char32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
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

// The code point of the well-formed sequence at text[i], and its length; a
// length of 0 when there is none there.
std::size_t Sequence(std::string_view text, std::size_t i, char32_t &codePoint) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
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
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Sequence(text, i, codePoint);
        AppendUtf16(wide, length == 0 ? Replacement : codePoint);
        i += length == 0 ? 1 : length;
    }
    return wide;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        char32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            codePoint =
                0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            codePoint = Replacement;
        }
        AppendUtf8(narrow, codePoint);
    }
    return narrow;
}

std::string CodeBytes(std::string_view typed) {
    return Utf16ToWindows1252(Utf8ToUtf16(typed));
}

std::string CodeText(std::string_view bytes) {
    return Utf16ToUtf8(Windows1252ToUtf16(bytes));
}

std::string WhyNotExact(std::string_view typed, std::size_t longest) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < typed.size(); ++characters) {
        char32_t codePoint = 0;
        const std::size_t length = Sequence(typed, i, codePoint);
        char name[64];
        if (length == 0) {
            std::snprintf(name, sizeof name, "byte 0x%02X (character %zu) is not UTF-8 text",
                          static_cast<unsigned char>(typed[i]), characters + 1);
            return name;
        }
        if (Windows1252ByteOf(codePoint) < 0) {
            std::snprintf(name, sizeof name, " (U+%04X, character %zu) has no Windows-1252 byte",
                          static_cast<unsigned>(codePoint), characters + 1);
            // The character itself too, unless it is a control one.
            const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
            return control
                       ? std::string("a control character") + name
                       : std::string(1, '"').append(typed.substr(i, length)).append("\"") + name;
        }
        i += length;
    }
    if (characters > longest)
        return "it has " + std::to_string(characters) + " characters, more than the card's " +
               std::to_string(longest);
    return {};
}
