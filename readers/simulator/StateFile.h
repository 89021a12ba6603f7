// The simulated card's state file: where it is, read at every read and
// saved at every write, so that what is written survives from one run to
// the next and every program on the card sees the last write. Read the same
// way on every system (StateFile.cpp); found and saved by each system's half
// (StateFilePosix.cpp, StateFileWindows.cpp).
#pragma once

#include "CardState.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace simulator {

// The most a state file may hold. A valid one holds nine bytes (eight hex
// digits and a newline); anything longer is corrupt and is never read whole.
inline constexpr std::size_t MaxStateFileBytes = 64;

// The state file: the setting SIMREADER_STATE_FILE, else
// $XDG_STATE_HOME/simulated-reader/card, else <home>/.local/state/simulated-reader/card
// where <home> is $HOME or, unset, the user's home from the password database
// (on Windows, %LOCALAPPDATA%\simulated-reader\card, else
// %USERPROFILE%\AppData\Local\...). Never a shared folder: with no home of the
// user's own, nothing, and a line saying what to set.
std::optional<std::filesystem::path> CardStatePath();

// Reads the card's code. A missing, unreadable, corrupt, oversized or
// non-regular file (FIFO, device, directory) gives a fresh card, and
// `problem` says why ("" when the file was read); nothing here blocks or
// reads more than MaxStateFileBytes + 1 bytes.
CardCode LoadCardCode(const std::filesystem::path &file, std::string &problem);

// The same, reporting the problem.
CardCode LoadCardCode(const std::filesystem::path &file);

// Saves the card's code (eight hex digits and a newline) through a fresh
// temporary file beside the state file, renamed over it in one step; the
// file keeps its mode and group (on Linux). A symbolic link is followed to
// its target, which is saved in its place. Only a regular file of the user's
// own, no bigger than a state file can be, is ever replaced, and not a
// read-only one (a write-protected card). False, with a line saying why,
// when it cannot.
bool SaveCardCode(const std::filesystem::path &file, const CardCode &code);

} // namespace simulator
