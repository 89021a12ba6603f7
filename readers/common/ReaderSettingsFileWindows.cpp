// Where the settings files are on Windows: %APPDATA%, then the program's
// folder.
#include "ReaderSettingsFile.h"

#include "os/Environment.h"
#include "os/Utf8.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace readerconf {

std::string Shown(const fs::path &file) {
    return os::Utf8Of(file.wstring());
}

std::vector<fs::path> SettingsFiles() {
    std::vector<fs::path> files;
    // The folder a path names in UTF-8: the environment may hold characters
    // the ANSI code page lacks.
    if (const auto appData = os::EnvironmentValue("APPDATA"))
        files.push_back(PathOf(*appData) / L"Quorvaine" / L"readers.conf");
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
