// The Windows half of the library loader, and why a library that is there
// did not load.
#include "DynamicLibrary.h"

#include "os/ModuleFileWindows.h"
#include "os/SystemText.h"
#include "os/Utf8.h"
#include "os/Windows1252.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>

namespace dynlib {

namespace {
// The system's text is overwritten by the next loader call, so keep a copy.
thread_local std::string lastError;

DWORD lastCode = 0;

// `name`, the file or entry asked for, fills the insert some of the system's
// texts hold ("%1 is not a valid Win32 application"), which it leaves to us.
void KeepError(bool failed, const char *name) {
    lastCode = failed ? GetLastError() : 0;
    lastError.clear();
    if (!failed)
        return;
    lastError = os::SystemText(lastCode);
    for (std::size_t at = lastError.find("%1"); at != std::string::npos;
         at = lastError.find("%1", at + std::strlen(name)))
        lastError.replace(at, 2, name);
}

std::wstring FolderOf(const std::wstring &file) {
    const std::size_t slash = file.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
}

// The machine a PE file is built for (IMAGE_FILE_MACHINE_...), 0 if it is
// not one.
unsigned PeMachine(const std::wstring &file) {
    std::ifstream in(file.c_str(), std::ios::binary);
    unsigned char header[64];
    if (!in.read(reinterpret_cast<char *>(header), sizeof header) || header[0] != 'M' ||
        header[1] != 'Z')
        return 0;
    const std::uint32_t peOffset = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 |
                                   static_cast<std::uint32_t>(header[0x3F]) << 24;
    unsigned char pe[6];
    if (!in.seekg(peOffset) || !in.read(reinterpret_cast<char *>(pe), sizeof pe) || pe[0] != 'P' ||
        pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
        return 0;
    return pe[4] | pe[5] << 8u;
}

} // namespace

void *Open(const char *fileName) {
    // The default directories (the executable's folder, System32, added
    // folders) and not the current directory, which plain LoadLibraryA searches.
    HMODULE library =
        LoadLibraryExW(os::WideOf(fileName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    KeepError(library == nullptr, fileName);
    return reinterpret_cast<void *>(library);
}

std::string WhyNotLoaded(const char *fileName) {
    const DWORD code = lastCode;
    const std::string reason = lastError;
    // Where Open looks, in its order: the executable's folder, then the
    // system folder (SysWOW64 for a 32-bit program, through the redirection).
    std::wstring candidates[2] = {FolderOf(os::ModuleFileName(nullptr)), {}};
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        candidates[1].assign(system, length);
    for (const std::wstring &folder : candidates) {
        if (folder.empty())
            continue;
        const std::wstring file = folder + L"\\" + os::WideOf(fileName);
        const DWORD attributes = GetFileAttributesW(file.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        std::string line = "the reader library '" + os::Utf8Of(file) +
                           "' is there but cannot be loaded: " + reason + " (error " +
                           std::to_string(code) + ")";
#if defined(_WIN64)
        if (PeMachine(file) == IMAGE_FILE_MACHINE_I386)
            line += "; it is a 32-bit library, which only the 32-bit build of the tool (x86) can "
                    "load: use that build, or a 64-bit reader library";
#else
        if (PeMachine(file) == IMAGE_FILE_MACHINE_AMD64 || PeMachine(file) == 0xAA64)
            line += "; it is a 64-bit library, which only the 64-bit build of the tool (x64) can "
                    "load: use that build, or a 32-bit reader library";
#endif
        return line;
    }
    return {};
}

std::string ModuleNameAt(std::uintptr_t address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module))
        return {};
    const std::wstring file = os::ModuleFileName(module);
    const std::size_t slash = file.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
    // Windows-1252, as the tool's texts are; '?' for what it cannot hold.
    return os::Utf16ToWindows1252(std::u16string(name.begin(), name.end()));
}

void *Find(void *library, const char *entryName) {
    FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), entryName);
    KeepError(entry == nullptr, entryName);
    return reinterpret_cast<void *>(entry);
}

const char *LastError() {
    return lastError.c_str();
}

} // namespace dynlib
