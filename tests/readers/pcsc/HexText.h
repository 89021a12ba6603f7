// Bytes as upper-case hexadecimal text and back: how the test bed's control
// lines carry card memory and reader names.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

inline std::string Hex(const std::string &text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0F];
    }
    return hex;
}

// Throws on anything that is not pairs of hexadecimal digits.
inline std::string Unhex(const std::string &hex) {
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("not hex: " + hex);
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}
