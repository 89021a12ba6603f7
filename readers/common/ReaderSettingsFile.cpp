// Where readers.conf is, how it is read, and the settings layered over the
// environment.
#include "ReaderSettingsFile.h"

#include "ReaderSettingsFilePlatform.h"

#include <string>

namespace fs = std::filesystem;

namespace readerconf {

std::string Refused(const fs::path &file, const std::string &why) {
    return Shown(file) + " " + why + "; the file is ignored";
}

std::vector<FileSetting> ParseRead(const fs::path &file, const std::string &bytes,
                                   const Reporter &report, const ValueCheck &check) {
    if (bytes.size() > MaxFileBytes) {
        report(Refused(file, "is larger than " + std::to_string(MaxFileBytes) +
                                 " bytes, more than a settings file holds"));
        return {};
    }
    return ParseSettingsText(bytes, Shown(file), report, check);
}

fs::path PathOf(const std::string &value) {
    return fs::path(std::u8string(value.begin(), value.end()));
}

LayeredSettings::LayeredSettings(Environment environment,
                                 std::vector<std::vector<FileSetting>> files)
    : environment(std::move(environment)), files(std::move(files)) {}

const FileSetting *LayeredSettings::FromFiles(std::string_view name) const {
    for (const auto &file : files)
        for (const FileSetting &setting : file)
            if (setting.name == name && !setting.value.empty())
                return &setting;
    return nullptr;
}

std::optional<std::string> LayeredSettings::Value(const char *name) const {
    if (environment) {
        if (std::optional<std::string> value = environment(name); value && !value->empty())
            return value;
    }
    const FileSetting *setting = FromFiles(name);
    return setting ? std::optional<std::string>(setting->value) : std::nullopt;
}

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
    static LayeredSettings settings(EnvironmentValue, {});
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
    std::vector<std::vector<FileSetting>> files;
    for (const fs::path &file : SettingsFiles())
        files.push_back(ReadSettingsFile(file, report, check));
    Current() = LayeredSettings(EnvironmentValue, std::move(files));
}

} // namespace readerconf
