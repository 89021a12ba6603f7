// The simulated card: four bytes of memory kept in a state file so that
// what is written survives from one run to the next.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

using CardCode = std::array<std::uint8_t, 4>;

inline constexpr CardCode FreshCardCode{'1', '2', '3', '4'};

// The state file: the setting SIMREADER_STATE_FILE, else
// $XDG_STATE_HOME/simulated-reader/card, else ~/.local/state/simulated-reader/card
// (on Windows, %LOCALAPPDATA%\simulated-reader\card).
std::filesystem::path CardStatePath();

// Reads the card's code. A missing, unreadable or corrupt file is reported on
// standard error and gives a fresh card.
CardCode LoadCardCode(const std::filesystem::path &file);

// Saves the card's code (eight hex digits and a newline), replacing the file
// in one step. False, with a message on standard error, when it cannot.
bool SaveCardCode(const std::filesystem::path &file, const CardCode &code);
