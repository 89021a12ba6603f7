// quorvaine-cli's entry on Windows: the wide command line in UTF-8, and the
// console written in UTF-16 (UTF-8 into a pipe or a file), so that é and €
// come through whatever the console's code page.
#include "CliCommand.h"
#include "StopSignals.h"

#include "os/Utf8.h"

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// The whole text, or false.
bool Write(DWORD which, FILE *stream, const std::string &text) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return false;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = os::WideOf(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) &&
               written == wide.size();
    }
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

cli::Console TheConsole() {
    return {[](const std::string &text) { return Write(STD_OUTPUT_HANDLE, stdout, text); },
            [](const std::string &text) { return Write(STD_ERROR_HANDLE, stderr, text); },
            IsConsole(STD_ERROR_HANDLE)};
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(os::Utf8Of(argv[i]));
    return cli::Run(arguments, cli::LoadReaderLibrary, TheConsole(), cli::SystemStopRequests());
}
