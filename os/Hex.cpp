/*
 * Writes numbers and bytes as hexadecimal text, the byte form calling the number form for each
 * byte.
 */
#include "Hex.h"

namespace os {

std::string Hex(std::uintmax_t value, int digits) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string text;
    // Hex(0xE9, 4) puts 9, E, 0 and 0 in front in turn; zero with no digits asked gives an empty
    // string.
    while (value != 0 || static_cast<int>(text.size()) < digits) {
        text.insert(text.begin(), Digits[value & 0xF]);
        value >>= 4;
    }
    return text;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += Hex(byte, 2);
    }
    return text;
}

} // namespace os
