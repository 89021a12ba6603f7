// The settings file on Windows: the wide environment, %APPDATA% and the
// program's folder.
#include "ReaderSettingsFilePlatform.h"

#include <windows.h>

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace readerconf {

namespace {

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

} // namespace

// The environment in UTF-8, whatever the system's ANSI code page: a reader
// name or a folder may hold characters that code page lacks.
std::optional<std::string> EnvironmentValue(const char *name) {
    const wchar_t *value = _wgetenv(WideOf(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return Utf8(value);
}

std::string Shown(const fs::path &file) {
    return Utf8(file.wstring());
}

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

} // namespace readerconf
