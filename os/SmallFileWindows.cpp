// A file opened for reading with CreateFileW and ReadFile.
#include "SmallFilePlatform.h"

#include "FileKindPlatform.h"

namespace os {

namespace {
HANDLE HandleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
} // namespace

OpenedFile::OpenedFile(const std::filesystem::path &path) {
    // The backup semantics open a folder too, so that it is told as one.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    if (!Opened())
        error_ = GetLastError();
}

OpenedFile::~OpenedFile() {
    if (Opened())
        CloseHandle(HandleOf(handle_));
}

bool OpenedFile::Missing() const {
    return error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND;
}

bool OpenedFile::Look(FileKind &kind, std::uint64_t &size) {
    BY_HANDLE_FILE_INFORMATION info{};
    kind = KindOfHandle(HandleOf(handle_), info);
    size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

long long OpenedFile::Read(char *into, std::size_t size) {
    DWORD n = 0;
    if (!ReadFile(HandleOf(handle_), into, static_cast<DWORD>(size), &n, nullptr)) {
        error_ = GetLastError();
        return -1;
    }
    return n;
}

} // namespace os
