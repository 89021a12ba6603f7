// Numbers and bytes as upper-case hexadecimal digits, as the tool, its
// command line and its reader libraries show them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace os {

// The value in at least `digits` digits, zeros in front: Hex(0xE9, 2) is
// "E9", Hex(0xAB, 8) "000000AB"; a value that needs more keeps them all.
std::string Hex(std::uintmax_t value, int digits);

// Two digits per byte, a space between: "E9 80 00 78".
std::string HexBytes(std::span<const std::uint8_t> bytes);

} // namespace os
