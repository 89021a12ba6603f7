// What stands at a path, in the words every line of ours uses for it.
#pragma once

namespace os {

enum class FileKind {
    Regular,
    Folder,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
    SymbolicLink,
    Pipe,   // Windows: a named or anonymous pipe
    Device, // Windows: a console, NUL, a port
    Unknown,
};

// "a folder", "a FIFO (named pipe)", ..., "of an unknown kind": what follows
// "is" in a line.
const char *KindWords(FileKind kind);

} // namespace os
