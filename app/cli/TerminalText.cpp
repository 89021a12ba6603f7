/*
 * Converts codes between the terminal's UTF-8 and the card's Windows-1252, both ways by way of
 * UTF-16, and puts into words why a typed code would not survive that trip. The conversions
 * themselves report nothing, so that check stands apart.
 */
#include "TerminalText.h"

#include "os/Utf8.h"
#include "os/Windows1252.h"

#include <cstdio>

std::string CodeBytes(std::string_view typed) {
    return os::Utf16ToWindows1252(os::Utf8ToUtf16(typed));
}

std::string CodeText(std::string_view bytes) {
    return os::Utf16ToUtf8(os::Windows1252ToUtf16(bytes));
}

std::string WhyNotExact(std::string_view typed, std::size_t longest) {
    std::size_t characters = 0;
    // The index steps by bytes while the count steps by code points: "é€" is 5 bytes but 2
    // characters, matching the 2 bytes the card gets.
    for (std::size_t i = 0; i < typed.size(); ++characters) {
        char32_t codePoint = 0;
        const std::size_t length = os::Utf8SequenceAt(typed, i, codePoint);
        char name[64];
        if (length == 0) {
            std::snprintf(name, sizeof name, "byte 0x%02X (character %zu) is not UTF-8 text",
                          static_cast<unsigned char>(typed[i]), characters + 1);
            return name;
        }
        if (os::Windows1252ByteOf(codePoint) < 0) {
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
    // Reached only when each character has a Windows-1252 byte, so a bad character is reported
    // before excess length.
    if (characters > longest)
        return "it has " + std::to_string(characters) + " characters, more than the card's " +
               std::to_string(longest);
    return {};
}
