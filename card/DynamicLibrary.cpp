#include "DynamicLibrary.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace dynlib {

namespace {
// The system's text is overwritten by the next loader call, so keep a copy.
thread_local std::string lastError;
} // namespace

#if defined(_WIN32)

namespace {

void KeepError(bool failed) {
    if (!failed) {
        lastError.clear();
        return;
    }
    const DWORD code = GetLastError();
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        lastError = "error " + std::to_string(code);
    } else {
        lastError.assign(text, length);
        // The system's text ends with a line break; ours are single lines.
        while (!lastError.empty() && (lastError.back() == '\n' || lastError.back() == '\r' ||
                                      lastError.back() == ' '))
            lastError.pop_back();
    }
    if (text != nullptr)
        LocalFree(text);
}

} // namespace

void *Open(const char *fileName) {
    // The default directories (the executable's folder, System32, added
    // folders) and not the current directory, which plain LoadLibraryA searches.
    HMODULE library = LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    KeepError(library == nullptr);
    return reinterpret_cast<void *>(library);
}

void *Find(void *library, const char *entryName) {
    FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), entryName);
    KeepError(entry == nullptr);
    return reinterpret_cast<void *>(entry);
}

#else

void *Open(const char *fileName) {
    // A bare name goes through LD_LIBRARY_PATH, the executable's run path
    // ($ORIGIN) and the system folders; the current directory is not among them.
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's dlopen wrapper makes itself the caller, whose run path
    // is not the executable's; the same load by another door keeps ours.
    void *library = dlmopen(LM_ID_BASE, fileName, RTLD_NOW | RTLD_LOCAL);
#else
    void *library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
#endif
    const char *error = library ? nullptr : dlerror();
    lastError = error ? error : "";
    return library;
}

void *Find(void *library, const char *entryName) {
    dlerror();
    void *entry = dlsym(library, entryName);
    const char *error = entry ? nullptr : dlerror();
    lastError = error ? error : "";
    return entry;
}

#endif

const char *LastError() { return lastError.c_str(); }

} // namespace dynlib
