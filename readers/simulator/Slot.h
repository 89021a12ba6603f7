// The simulated reader's slot, emptied and filled from outside while a
// program holds the reader: a small text file naming the state file of the
// card that is in, or nothing when the slot is empty.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace simulator {

// The most a slot file may hold: one path.
inline constexpr std::size_t MaxSlotFileBytes = 4096;

// The state file of the card in the slot: the slot file's one line (UTF-8,
// a relative path taken from the slot file's folder, one LF or CR LF after
// it allowed). Nothing when the slot is empty: no slot file, or one with no
// path in it; nothing too for a slot file that cannot be read (not a
// regular file, too big, unreadable), and `problem` says why ("" for an
// empty slot or a card in it).
std::optional<std::filesystem::path> CardInSlot(const std::filesystem::path &slot,
                                                std::string &problem);

} // namespace simulator
