// The state file's text: eight hex digits, read and written.
#include "CardState.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace simulator {

namespace {

int HexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<CardCode> ParseCardState(std::span<const std::uint8_t> bytes) {
    // As a text editor may save it: a byte order mark before, CR LF after.
    static const std::uint8_t byteOrderMark[] = {0xEF, 0xBB, 0xBF};
    if (bytes.size() >= 3 && std::equal(bytes.begin(), bytes.begin() + 3, byteOrderMark))
        bytes = bytes.subspan(3);
    if (!bytes.empty() && bytes.back() == '\n')
        bytes = bytes.first(bytes.size() - 1);
    if (!bytes.empty() && bytes.back() == '\r')
        bytes = bytes.first(bytes.size() - 1);
    if (bytes.size() != 8)
        return std::nullopt;
    CardCode code{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        const int high = HexDigit(bytes[2 * i]);
        const int low = HexDigit(bytes[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        code[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return code;
}

std::string StateText(const CardCode &code) {
    char text[10];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X\n", code[0], code[1], code[2], code[3]);
    return std::string(text, 9);
}

} // namespace simulator
