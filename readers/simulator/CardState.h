// The simulated card's four bytes, and the text of eight hex digits a state
// file keeps them in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace simulator {

using CardCode = std::array<std::uint8_t, 4>;

inline constexpr CardCode FreshCardCode{'1', '2', '3', '4'};

// The card's code in a state file's bytes: eight hex digits, optionally
// followed by one newline, LF or CR LF, and optionally preceded by a UTF-8
// byte order mark (as a text editor saves it). Nothing for anything else.
std::optional<CardCode> ParseCardState(std::span<const std::uint8_t> bytes);

// The card's code as a state file holds it: eight hex digits and a newline.
std::string StateText(const CardCode &code);

} // namespace simulator
