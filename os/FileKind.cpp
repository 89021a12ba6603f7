/*
 * Maps each FileKind to a fixed English phrase; the strings are literals, so callers may keep the
 * pointer and must not free it.
 */
#include "FileKind.h"

namespace os {

const char *KindWords(FileKind kind) {
    switch (kind) {
    case FileKind::Regular:
        return "a regular file";
    case FileKind::Folder:
        return "a folder";
    case FileKind::Fifo:
        return "a FIFO (named pipe)";
    case FileKind::CharacterDevice:
        return "a character device";
    case FileKind::BlockDevice:
        return "a block device";
    case FileKind::Socket:
        return "a socket";
    case FileKind::SymbolicLink:
        return "a symbolic link";
    case FileKind::Pipe:
        return "a pipe";
    case FileKind::Device:
        return "a device";
    // Unknown shares the final return with values outside the enumeration.
    case FileKind::Unknown:
        break;
    }
    return "of an unknown kind";
}

} // namespace os
