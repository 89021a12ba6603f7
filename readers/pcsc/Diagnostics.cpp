#include "Diagnostics.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h> // program_invocation_short_name
#include <syslog.h>

#include <mutex>
#endif

void Complain(const std::string &line) {
    const std::string text = "pcsc reader: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
#if defined(_WIN32)
    // A windowed program has no console: a debugger or DebugView still shows
    // it, through the wide call, so that it reads the same whatever the
    // viewer's code page.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    OutputDebugStringW(wide.c_str());
#else
    // A tool started from the desktop's menu has no terminal either: the
    // system's journal keeps the line under the tool's name
    // (journalctl -t quorvaine). The name is the process's own, which lives
    // as long as the process, as openlog needs.
    static std::once_flag opened;
    std::call_once(opened, [] { openlog(program_invocation_short_name, LOG_PID, LOG_USER); });
    syslog(LOG_WARNING, "pcsc reader: %s", line.c_str());
#endif
}
