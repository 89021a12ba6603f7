// Where the settings files are on POSIX systems: under $XDG_CONFIG_HOME or
// the home, then /etc.
#include "ReaderSettingsFile.h"

#include "os/Environment.h"

namespace fs = std::filesystem;

namespace readerconf {

std::string Shown(const fs::path &file) {
    return file.string();
}

std::vector<fs::path> SettingsFiles() {
    std::vector<fs::path> files;
    // The XDG rule: a relative XDG_CONFIG_HOME is not a place to look.
    if (const auto config = os::EnvironmentValue("XDG_CONFIG_HOME"); config && (*config)[0] == '/')
        files.push_back(fs::path(*config) / "quorvaine" / "readers.conf");
    else if (const auto home = os::HomeFolder())
        files.push_back(fs::path(*home) / ".config" / "quorvaine" / "readers.conf");
    files.push_back("/etc/quorvaine/readers.conf");
    return files;
}

} // namespace readerconf
