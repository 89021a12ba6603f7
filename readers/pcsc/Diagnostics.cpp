#include "Diagnostics.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

void Complain(const std::string &line) {
    const std::string text = "pcsc reader: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
#if defined(_WIN32)
    // A windowed program has no console: a debugger or DebugView still shows it.
    OutputDebugStringA(text.c_str());
#endif
}
