/*
 * Turns a typed code into its card bytes and works out what a later read shows: "AB" gives "AB",
 * "ABCDE" gives "ABCD".
 */
#include "CardCode.h"

#include "TerminalText.h"

#include "card/ReaderRecords.h"

namespace cli {

std::string HeldAfterWriting(const std::string &bytes) {
    std::string held = bytes.substr(0, CodeLength);
    // With no zero, find gives npos and substr keeps the whole.
    return held.substr(0, held.find('\0'));
}

std::string CardCode::Held() const { return HeldAfterWriting(bytes); }

CardCode CheckedCode(std::string_view typed, std::string &why) {
    why = WhyNotExact(typed, CodeLength);
    return {std::string(typed), CodeBytes(typed)};
}

} // namespace cli
