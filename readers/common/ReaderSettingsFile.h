// readers.conf: the reader libraries' settings for a tool that has no
// environment of the user's choosing (one started from the desktop's or the
// Start menu). The same names as the environment variables, NAME=value lines,
// # comments; the environment wins over the user's file, the user's file
// over the system's (on Windows, the one in the program's folder).
//
// Every value is UTF-8 text. Nothing here fails: a line or a file that cannot
// be used is reported in one line and left out, and the rest applies.
#pragma once

#include "SettingsText.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace readerconf {

// Gives an environment variable's value (UTF-8), or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char *name)>;

// A settings file is a few lines; anything bigger is not one.
inline constexpr std::size_t MaxFileBytes = 64 * 1024;

// Reads one file's settings. A missing file gives none, silently; a file that
// is not a regular file (a folder, a FIFO, a device), is larger than
// MaxFileBytes or cannot be read gives none, with a line saying why.
std::vector<FileSetting> ReadSettingsFile(const std::filesystem::path &file, const Reporter &report,
                                          const ValueCheck &check = {});

// Where the files are, the one that wins first. On Linux
// $XDG_CONFIG_HOME/quorvaine/readers.conf (else ~/.config/..., the home from
// HOME or the password database), then /etc/quorvaine/readers.conf; on
// Windows %APPDATA%\Quorvaine\readers.conf, then readers.conf in the folder of
// the program.
std::vector<std::filesystem::path> SettingsFiles();

// A file's name as lines show it (UTF-8).
std::string Shown(const std::filesystem::path &file);

// The environment over the files' settings, each file over the ones after it.
class LayeredSettings {
  public:
    LayeredSettings() = default;
    LayeredSettings(Environment environment, std::vector<std::vector<FileSetting>> files);

    // The environment's value when set and not empty, else the first file's
    // that sets it to something; nothing when none does (never "").
    std::optional<std::string> Value(const char *name) const;

    // Where Value came from when a file gave it: "FILE, line N"; else "".
    std::string Origin(const char *name) const;

  private:
    const FileSetting *FromFiles(std::string_view name) const;

    Environment environment;
    std::vector<std::vector<FileSetting>> files;
};

// The process's settings: the environment as it is when asked, over the files
// as the last Reload read them (none before the first). Each value is the
// caller's own copy: a later lookup changes nothing the caller holds.
std::optional<std::string> Setting(const char *name);
std::string SettingOrigin(const char *name);

// Reads the files again, reporting what it leaves out. Readers call it each
// time they open, so that an edited file applies from the next start.
void Reload(const Reporter &report, const ValueCheck &check = {});

} // namespace readerconf
