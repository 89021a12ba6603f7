// The POSIX half of the library loader.
#include "DynamicLibrary.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace dynlib {

namespace {
// The system's text is overwritten by the next loader call, so keep a copy.
thread_local std::string lastError;
} // namespace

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

std::string WhyNotLoaded(const char *) {
    // Not found at all is the loader's "No such file or directory"; any
    // other failure met a file of that name.
    if (lastError.empty() || lastError.ends_with(std::strerror(ENOENT)))
        return {};
    return "the reader library cannot be loaded: " + lastError;
}

std::string ModuleNameAt(std::uintptr_t address) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(address), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string name = info.dli_fname;
    name.erase(0, name.find_last_of('/') + 1);
    // Windows-1252, as the tool's texts are: beyond ASCII, '?'.
    for (char &c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    return name;
}

void *Find(void *library, const char *entryName) {
    dlerror();
    void *entry = dlsym(library, entryName);
    const char *error = entry ? nullptr : dlerror();
    lastError = error ? error : "";
    return entry;
}

const char *LastError() {
    return lastError.c_str();
}

} // namespace dynlib
