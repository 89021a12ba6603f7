/*
 * Turns the file type bits of a stat mode into a FileKind, ignoring the permission bits.
 */
#include "FileKindPlatform.h"

#include <sys/stat.h>

namespace os {

FileKind KindOfMode(unsigned mode) {
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode))
        return FileKind::CharacterDevice;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    // Matches only modes from lstat or similar, since stat follows links.
    if (S_ISLNK(mode))
        return FileKind::SymbolicLink;
    return FileKind::Unknown;
}

} // namespace os
