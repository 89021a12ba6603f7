#include "DynamicLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>

#include <string>
#endif

namespace dynlib {

#if defined(_WIN32)

void *Open(const char *fileName) {
    // The default directories (the executable's folder, System32, added
    // folders) and not the current directory, which plain LoadLibraryA searches.
    return reinterpret_cast<void *>(
        LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

void *Find(void *library, const char *entryName) {
    return reinterpret_cast<void *>(
        GetProcAddress(static_cast<HMODULE>(library), entryName));
}

const char *LastError() { return ""; }

#else

namespace {
// dlerror's text is overwritten by the next loader call, so keep a copy.
thread_local std::string lastError;
}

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

const char *LastError() { return lastError.c_str(); }

#endif

} // namespace dynlib
