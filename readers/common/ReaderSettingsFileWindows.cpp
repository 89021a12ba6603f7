// Where the settings files are on Windows: %APPDATA%, then the program's
// folder.
#include "ReaderSettingsFile.h"

#include "os/Environment.h"
#include "os/ModuleFileWindows.h"
#include "os/Utf8.h"
#include "os/Utf8Path.h"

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
        files.push_back(os::PathOfUtf8(*appData) / L"Quorvaine" / L"readers.conf");
    if (const std::wstring program = os::ModuleFileName(nullptr); !program.empty())
        files.push_back(fs::path(program).parent_path() / L"readers.conf");
    return files;
}

} // namespace readerconf
