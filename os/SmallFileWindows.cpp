// A small file read with CreateFileW and ReadFile.
#include "SmallFile.h"

#include "FileKindPlatform.h"
#include "SystemText.h"

namespace os {

namespace {

SmallFile Refused(SmallFile::Outcome outcome, HANDLE handle = INVALID_HANDLE_VALUE) {
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    SmallFile file;
    file.outcome = outcome;
    return file;
}

SmallFile Unreadable(DWORD error, HANDLE handle = INVALID_HANDLE_VALUE) {
    SmallFile file = Refused(SmallFile::Outcome::Unreadable, handle);
    file.why = SystemText(error);
    return file;
}

} // namespace

SmallFile ReadSmallFile(const std::filesystem::path &path, std::size_t most) {
    // Opened as whatever it is (a folder too, by the backup semantics), and
    // looked at before a byte is read: a pipe or a device (NUL, CON) is never
    // read.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return Refused(SmallFile::Outcome::Missing);
        return Unreadable(error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (const FileKind kind = KindOfHandle(handle, info); kind != FileKind::Regular) {
        SmallFile file = Refused(SmallFile::Outcome::NotRegular, handle);
        file.kind = kind;
        return file;
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > most)
        return Refused(SmallFile::Outcome::TooLarge, handle);
    // One byte more than allowed tells a file that grew meanwhile.
    SmallFile file;
    file.bytes.resize(most + 1);
    std::size_t filled = 0;
    while (filled < file.bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(handle, file.bytes.data() + filled,
                      static_cast<DWORD>(file.bytes.size() - filled), &n, nullptr))
            return Unreadable(GetLastError(), handle);
        if (n == 0)
            break;
        filled += n;
    }
    CloseHandle(handle);
    if (filled > most)
        return Refused(SmallFile::Outcome::TooLarge);
    file.bytes.resize(filled);
    file.outcome = SmallFile::Outcome::Read;
    return file;
}

} // namespace os
