// What the state file's reading and its two platform halves share: the
// messages and the temporary name beside the file. Private to the simulator.
#pragma once

#include "StateFile.h"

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

} // namespace simulator
