// Where readers.conf is, how it is read, and the settings layered over the
// environment.
#include "ReaderSettingsFile.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include <fstream>
#else
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace readerconf {

namespace {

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

#if defined(_WIN32)

std::string Utf8(const std::wstring &wide) {
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring WideOf(const char *text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// The environment in UTF-8, whatever the system's ANSI code page: a reader
// name or a folder may hold characters that code page lacks.
std::optional<std::string> EnvironmentValue(const char *name) {
    const wchar_t *value = _wgetenv(WideOf(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return Utf8(value);
}

#else

std::optional<std::string> EnvironmentValue(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

const char *KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string SystemReason(int error) {
    return std::system_category().message(error);
}

fs::path Home() {
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return found->pw_dir;
    return {};
}

#endif

} // namespace

std::string Shown(const fs::path &file) {
#if defined(_WIN32)
    return Utf8(file.wstring());
#else
    return file.string();
#endif
}

fs::path PathOf(const std::string &value) {
    return fs::path(std::u8string(value.begin(), value.end()));
}

#if defined(_WIN32)

std::vector<FileSetting> ReadSettingsFile(const fs::path &file, const Reporter &report,
                                          const ValueCheck &check) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found)
        return {};
    if (error) {
        report(Refused(file, "cannot be read (" + error.message() + ")"));
        return {};
    }
    if (status.type() != fs::file_type::regular) {
        report(Refused(file, status.type() == fs::file_type::directory
                                 ? "is a folder, not a regular file"
                                 : "is not a regular file"));
        return {};
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        report(Refused(file, "cannot be read"));
        return {};
    }
    std::string bytes(MaxFileBytes + 1, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return ParseRead(file, bytes, report, check);
}

std::vector<fs::path> SettingsFiles() {
    std::vector<fs::path> files;
    if (const wchar_t *appData = _wgetenv(L"APPDATA"); appData != nullptr && *appData != L'\0')
        files.push_back(fs::path(appData) / L"Quorvaine" / L"readers.conf");
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0)
            return files;
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    files.push_back(fs::path(program).parent_path() / L"readers.conf");
    return files;
}

#else

std::vector<FileSetting> ReadSettingsFile(const fs::path &file, const Reporter &report,
                                          const ValueCheck &check) {
    // Never blocks: a FIFO opens at once and is refused as what it is.
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            report(Refused(file, "cannot be read (" + SystemReason(error) + ")"));
        return {};
    }
    std::string bytes;
    struct stat information {};
    if (fstat(descriptor, &information) != 0) {
        report(Refused(file, "cannot be read (" + SystemReason(errno) + ")"));
    } else if (!S_ISREG(information.st_mode)) {
        report(Refused(file,
                       std::string("is ") + KindOf(information.st_mode) + ", not a regular file"));
    } else {
        // One byte more than allowed tells a file that is too large, whatever
        // its size said.
        bytes.resize(MaxFileBytes + 1);
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = read(descriptor, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                report(Refused(file, "cannot be read (" + SystemReason(errno) + ")"));
                close(descriptor);
                return {};
            }
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        close(descriptor);
        return ParseRead(file, bytes, report, check);
    }
    close(descriptor);
    return {};
}

std::vector<fs::path> SettingsFiles() {
    std::vector<fs::path> files;
    // The XDG rule: a relative XDG_CONFIG_HOME is not a place to look.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        files.push_back(fs::path(config) / "quorvaine" / "readers.conf");
    else if (const fs::path home = Home(); !home.empty())
        files.push_back(home / ".config" / "quorvaine" / "readers.conf");
    files.push_back("/etc/quorvaine/readers.conf");
    return files;
}

#endif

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
