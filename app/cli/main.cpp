// quorvaine-cli's entry: the command line and the console in UTF-8, then the
// command. On Windows the wide command line, and the console written in UTF-16
// (UTF-8 into a pipe or a file), so that é and € come through whatever the
// console's code page.
#include "CliCommand.h"
#include "TerminalText.h"

#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)

void Write(DWORD which, FILE *stream, const std::string &text) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
        const std::u16string wide = Utf8ToUtf16(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

cli::Console TheConsole() {
    return {[](const std::string &text) { Write(STD_OUTPUT_HANDLE, stdout, text); },
            [](const std::string &text) { Write(STD_ERROR_HANDLE, stderr, text); }};
}

#else

void Write(FILE *stream, const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

cli::Console TheConsole() {
    return {[](const std::string &text) { Write(stdout, text); },
            [](const std::string &text) { Write(stderr, text); }};
}

#endif

} // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t **argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view wide(argv[i]);
        arguments.push_back(Utf16ToUtf8(std::u16string(wide.begin(), wide.end())));
    }
    return cli::Run(arguments, cli::LoadReaderLibrary, TheConsole());
}
#else
int main(int argc, char **argv) {
    return cli::Run(std::vector<std::string>(argv + 1, argv + argc), cli::LoadReaderLibrary,
                    TheConsole());
}
#endif
