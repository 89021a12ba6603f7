// quorvaine-cli's entry: the command line and the console in UTF-8, then the
// command. On Windows the wide command line, and the console written in UTF-16
// (UTF-8 into a pipe or a file), so that é and € come through whatever the
// console's code page.
#include "CliCommand.h"
#include "TerminalText.h"

#include "os/Utf8.h"

#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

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
            [](const std::string &text) { return Write(STD_ERROR_HANDLE, stderr, text); }};
}

#else

// The whole text, or false.
bool Write(FILE *stream, const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

cli::Console TheConsole() {
    return {[](const std::string &text) { return Write(stdout, text); },
            [](const std::string &text) { return Write(stderr, text); }};
}

// A standard stream the program was started without stays unusable: the
// first file opened later (the reader library's state file, or the journal's
// socket) would otherwise take its number and receive the code. Held by
// /dev/null opened the other way, so that writing to it fails.
void HoldClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
}

#endif

} // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t **argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(os::Utf8Of(argv[i]));
    return cli::Run(arguments, cli::LoadReaderLibrary, TheConsole());
}
#else
int main(int argc, char **argv) {
    HoldClosedStandardStreams();
    return cli::Run(std::vector<std::string>(argv + 1, argv + argc), cli::LoadReaderLibrary,
                    TheConsole());
}
#endif
