// What the settings file's platform halves give (the environment, Shown,
// ReadSettingsFile, SettingsFiles) and what they share.
#pragma once

#include "ReaderSettingsFile.h"

namespace readerconf {

// An environment variable's value in UTF-8 (read wide on Windows, whatever
// the ANSI code page); nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char *name);

// The line saying a file is left out, and why.
std::string Refused(const std::filesystem::path &file, const std::string &why);

// The settings in what was read of a file (up to MaxFileBytes + 1 bytes):
// none, reported, when that is too long.
std::vector<FileSetting> ParseRead(const std::filesystem::path &file, const std::string &bytes,
                                   const Reporter &report, const ValueCheck &check);

} // namespace readerconf
