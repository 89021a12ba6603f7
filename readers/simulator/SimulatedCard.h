// The simulated card: four bytes of memory kept in a state file so that
// what is written survives from one run to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

using CardCode = std::array<std::uint8_t, 4>;

inline constexpr CardCode FreshCardCode{'1', '2', '3', '4'};

// Writes "simulated reader: <line>" to standard error, to the system journal
// on Linux (syslog, user facility, under the host program's name) and to the
// debugger's output on Windows, where the user of a program started from the
// menu can find it.
void Report(const std::string &line);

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

// The card's code in a state file's bytes: eight hex digits, optionally
// followed by one newline, LF or CR LF, and optionally preceded by a UTF-8
// byte order mark (as a text editor saves it). Nothing for anything else.
std::optional<CardCode> ParseCardState(std::span<const std::uint8_t> bytes);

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
