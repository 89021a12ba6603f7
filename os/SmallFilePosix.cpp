// A small file read with open, fstat and read.
#include "SmallFile.h"

#include "FileKindPlatform.h"
#include "SystemText.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

SmallFile Refused(SmallFile::Outcome outcome, int fd = -1) {
    if (fd >= 0)
        close(fd);
    SmallFile file;
    file.outcome = outcome;
    return file;
}

SmallFile Unreadable(int error, int fd = -1) {
    SmallFile file = Refused(SmallFile::Outcome::Unreadable, fd);
    file.why = SystemText(static_cast<ErrorCode>(error));
    return file;
}

} // namespace

SmallFile ReadSmallFile(const std::filesystem::path &path, std::size_t most) {
    // Non-blocking, so that a FIFO cannot hold up the open; no terminal
    // becomes ours by being opened.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return Refused(SmallFile::Outcome::Missing);
        return Unreadable(error);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return Unreadable(errno, fd);
    if (const FileKind kind = KindOfMode(info.st_mode); kind != FileKind::Regular) {
        SmallFile file = Refused(SmallFile::Outcome::NotRegular, fd);
        file.kind = kind;
        return file;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > most)
        return Refused(SmallFile::Outcome::TooLarge, fd);
    // One byte more than allowed tells a file that grew meanwhile.
    SmallFile file;
    file.bytes.resize(most + 1);
    std::size_t size = 0;
    while (size < file.bytes.size()) {
        const ssize_t n = read(fd, file.bytes.data() + size, file.bytes.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Unreadable(errno, fd);
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    close(fd);
    if (size > most)
        return Refused(SmallFile::Outcome::TooLarge);
    file.bytes.resize(size);
    file.outcome = SmallFile::Outcome::Read;
    return file;
}

} // namespace os
