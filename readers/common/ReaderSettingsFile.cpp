// Where readers.conf is, how it is read, and the settings layered over the
// environment.
#include "ReaderSettingsFile.h"

#include "os/Environment.h"
#include "os/SmallFile.h"

#include <string>

namespace fs = std::filesystem;

namespace readerconf {

namespace {

// The reason must read on from the file's name, as in "FILE is a device, not a regular file; the
// file is ignored".
std::string Refused(const fs::path &file, const std::string &why) {
    return Shown(file) + " " + why + "; the file is ignored";
}

// A device is a device here, whichever kind.
const char *KindOf(os::FileKind kind) {
    if (kind == os::FileKind::CharacterDevice || kind == os::FileKind::BlockDevice)
        return "a device";
    return os::KindWords(kind);
}

} // namespace

std::vector<FileSetting> ReadSettingsFile(const fs::path &file, const Reporter &report,
                                          const ValueCheck &check) {
    const os::SmallFile read = os::ReadSmallFile(file, MaxFileBytes);
    switch (read.outcome) {
    case os::SmallFile::Outcome::Read:
        return ParseSettingsText(read.bytes, Shown(file), report, check);
    case os::SmallFile::Outcome::Missing:
        break;
    case os::SmallFile::Outcome::NotRegular:
        report(Refused(file, std::string("is ") + KindOf(read.kind) + ", not a regular file"));
        break;
    case os::SmallFile::Outcome::TooLarge:
        report(Refused(file, "is larger than " + std::to_string(MaxFileBytes) +
                                 " bytes, more than a settings file holds"));
        break;
    case os::SmallFile::Outcome::Unreadable:
        report(Refused(file, "cannot be read (" + read.why + ")"));
        break;
    }
    // Every outcome but Read ends here with an empty list, so Reload goes on to the next file.
    return {};
}

LayeredSettings::LayeredSettings(Environment environment,
                                 std::vector<std::vector<FileSetting>> files)
    : environment(std::move(environment)), files(std::move(files)) {}

// The first file with a non-empty value wins. An empty one is passed over, so a name left blank in
// the first file doesn't hide the value in the second. The pointer leads into files and holds only
// until these settings are replaced.
const FileSetting *LayeredSettings::FromFiles(std::string_view name) const {
    for (const auto &file : files)
        for (const FileSetting &setting : file)
            if (setting.name == name && !setting.value.empty())
                return &setting;
    return nullptr;
}

std::optional<std::string> LayeredSettings::Value(const char *name) const {
    // Default-built settings hold an empty function, and calling that would throw.
    if (environment) {
        // A variable set to nothing counts as not set, and the files are asked instead.
        if (std::optional<std::string> value = environment(name); value && !value->empty())
            return value;
    }
    const FileSetting *setting = FromFiles(name);
    return setting ? std::optional<std::string>(setting->value) : std::nullopt;
}

// Makes the same choice as Value, and the two must stay in step, or a value would be shown with
// the wrong source. An empty result stands both for the environment and for no value at all; only
// Value tells these apart.
std::string LayeredSettings::Origin(const char *name) const {
    if (environment) {
        if (const std::optional<std::string> value = environment(name); value && !value->empty())
            return {};
    }
    const FileSetting *setting = FromFiles(name);
    return setting ? setting->origin : std::string();
}

namespace {
LayeredSettings &Current() {
    // Built at the first call, so a lookup made while other static objects are being set up finds
    // it ready, with no files yet.
    static LayeredSettings settings(os::EnvironmentValue, {});
    return settings;
}
} // namespace

std::optional<std::string> Setting(const char *name) {
    return Current().Value(name);
}

std::string SettingOrigin(const char *name) {
    return Current().Origin(name);
}

void Reload(const Reporter &report, const ValueCheck &check) {
    // Gathered apart from the current settings: a report or check that calls Setting meanwhile
    // still gets the old files' values.
    std::vector<std::vector<FileSetting>> files;
    // The order of SettingsFiles becomes the order of precedence in FromFiles.
    for (const fs::path &file : SettingsFiles())
        files.push_back(ReadSettingsFile(file, report, check));
    // Replaces all the old lists at once, so a setting deleted from a file is gone too.
    Current() = LayeredSettings(os::EnvironmentValue, std::move(files));
}

} // namespace readerconf
