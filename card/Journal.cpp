#include "Journal.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <syslog.h>
#endif

void JournalLine(const std::string &line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
#if defined(_WIN32)
    // A windowed program has no console; the wide call, so that a viewer
    // shows the path as it is whatever its code page.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    OutputDebugStringW(wide.c_str());
#else
    // No openlog: glibc tags the line with the program's name.
    syslog(LOG_USER | LOG_WARNING, "%s", line.c_str());
#endif
}
