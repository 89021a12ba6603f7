// What the two platform halves of the state file share: the messages, the
// temporary name, the code in the file's text. Private to the simulator.
#pragma once

#include "SimulatedCard.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace simulator {

std::string Quoted(const std::filesystem::path &file);

inline constexpr const char *WhatToDo = "remove it, or point SIMREADER_STATE_FILE at another file";

std::string ReadOnly(const std::filesystem::path &file, const char *cure);

// Reports why the code is not saved; false.
bool Refuse(const std::string &why);

// A name no one can have planted: random, and created exclusively.
std::filesystem::path TemporaryName(const std::filesystem::path &target);

std::filesystem::path FolderOf(const std::filesystem::path &file);

// The card's code as a state file holds it: eight hex digits and a newline.
std::string StateText(const CardCode &code);

} // namespace simulator
