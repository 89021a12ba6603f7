// A file opened for reading with open, fstat and read.
#include "SmallFilePlatform.h"

#include "FileKindPlatform.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

OpenedFile::OpenedFile(const std::filesystem::path &path) {
    // O_CLOEXEC keeps the descriptor out of a program this process starts with exec.
    handle_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle_ < 0)
        error_ = static_cast<ErrorCode>(errno);
}

OpenedFile::~OpenedFile() {
    if (Opened())
        close(static_cast<int>(handle_));
}

bool OpenedFile::Missing() const {
    // ENOTDIR means that a part of the path meant as a folder is something else, so no file can
    // stand below it.
    return error_ == ENOENT || error_ == ENOTDIR;
}

bool OpenedFile::Look(FileKind &kind, std::uint64_t &size) {
    struct stat info {};
    if (fstat(static_cast<int>(handle_), &info) != 0) {
        error_ = static_cast<ErrorCode>(errno);
        return false;
    }
    kind = KindOfMode(info.st_mode);
    // Worth using only once the kind is known to be regular, which ReadSmallFile checks first.
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

long long OpenedFile::Read(char *into, std::size_t size) {
    for (;;) {
        const ssize_t n = read(static_cast<int>(handle_), into, size);
        if (n >= 0)
            return n;
        // A signal came before a byte was read: nothing was consumed, so the same read is simply
        // asked again.
        if (errno != EINTR) {
            error_ = static_cast<ErrorCode>(errno);
            return -1;
        }
    }
}

} // namespace os
