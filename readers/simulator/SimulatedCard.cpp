#include "SimulatedCard.h"

#include "StateFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <syslog.h>
#endif

#if defined(_WIN32)
namespace simulator {

std::wstring WideOf(const std::string &utf8) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            size);
    return wide;
}

std::string Utf8Of(const std::wstring &wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                            size, nullptr, nullptr);
    return utf8;
}

} // namespace simulator
#endif

void Report(const std::string &line) {
    const std::string text = "simulated reader: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
#if defined(_WIN32)
    // A windowed program has no console: a debugger or a debug output viewer
    // still shows it, through the wide call, so that a path is shown as it is
    // whatever the viewer's code page.
    OutputDebugStringW(simulator::WideOf(text).c_str());
#else
    // No openlog and no closelog: we are a library inside someone else's
    // program, whose own syslog settings stay as it made them. Without
    // openlog, glibc tags the line with the program's name.
    syslog(LOG_USER | LOG_WARNING, "simulated reader: %s", line.c_str());
#endif
}

std::optional<std::string> EnvironmentValue(const char *name) {
#if defined(_WIN32)
    // The wide environment: the ANSI one turns what its code page lacks into '?'.
    const std::wstring wideName = simulator::WideOf(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size <= 1)
        return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size)
        return std::nullopt;
    value.resize(length);
    return simulator::Utf8Of(value);
#else
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
#endif
}
