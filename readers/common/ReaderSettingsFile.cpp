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

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            codePoint = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            codePoint = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            codePoint = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

bool Known(std::string_view name) {
    return std::find(std::begin(KnownNames), std::end(KnownNames), name) != std::end(KnownNames);
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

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

std::string Printable(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::vector<FileSetting> ParseSettingsText(std::string_view text, const std::string &fileName,
                                           const Reporter &report, const ValueCheck &check) {
    std::vector<FileSetting> settings;
    if (text.substr(0, ByteOrderMark.size()) == ByteOrderMark)
        text.remove_prefix(ByteOrderMark.size());
    int reported = 0, unreported = 0;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const std::string where = fileName + ", line " + std::to_string(number);
        const auto say = [&](const std::string &line) {
            if (reported < MaxReportedLines) {
                report(line);
                ++reported;
            } else {
                ++unreported;
            }
        };
        const auto leftOut = [&](const std::string &why) {
            say(where + ": " + why + "; the line is ignored");
        };
        if (!IsUtf8(line)) {
            leftOut("not UTF-8 text");
            continue;
        }
        line = Trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        const std::string_view name = Trimmed(line.substr(0, equals));
        if (equals == std::string_view::npos || name.empty()) {
            leftOut("not a setting (NAME=value) nor a comment (# ...)");
            continue;
        }
        if (!Known(name)) {
            // Checked as values are: a name is echoed only when it holds no
            // control character, which could drive the terminal that shows it.
            leftOut(HasControl(name) ? std::string("the name holds a control character")
                                     : std::string(1, '"').append(name).append(
                                           "\" is not a setting of the reader libraries"));
            continue;
        }
        const std::string_view value = Unquoted(Trimmed(line.substr(equals + 1)));
        if (HasControl(value)) {
            leftOut(std::string(name) + " holds a control character");
            continue;
        }
        if (check && !value.empty()) {
            if (const std::string wrong = check(name, value); !wrong.empty()) {
                leftOut(wrong);
                continue;
            }
        }
        // A later line for the same name replaces an earlier one, as in a
        // shell's environment file, but not silently: one of the two is a
        // mistake.
        const auto earlier =
            std::find_if(settings.begin(), settings.end(),
                         [name](const FileSetting &setting) { return setting.name == name; });
        if (earlier != settings.end()) {
            say(where + ": " + std::string(name) + " is set again; this line wins over " +
                earlier->origin.substr(fileName.size() + 2));
            settings.erase(earlier);
        }
        settings.push_back({std::string(name), std::string(value), where});
    }
    if (unreported > 0)
        report(fileName + ": " + std::to_string(unreported) + " more line" +
               (unreported == 1 ? "" : "s") + " left out or set again, not shown one by one");
    return settings;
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
