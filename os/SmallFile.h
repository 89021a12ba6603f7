// A small regular file read whole, or refused with why. Nothing here blocks:
// a FIFO with no writer, a device or a pipe is refused as what it is before a
// byte is read, and never more than one byte past the bound is read.
#pragma once

#include "FileKind.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace os {

struct SmallFile {
    enum class Outcome {
        Read,       // `bytes` holds the whole file
        Missing,    // nothing there, nor a folder to hold it
        NotRegular, // `kind` says what is there instead
        TooLarge,   // more than the bound, by its size or by what was read
        Unreadable, // `why` holds the system's words
    };
    Outcome outcome = Outcome::Missing;
    std::string bytes;
    FileKind kind = FileKind::Regular;
    std::string why;
};

// Reads `file` if it is a regular file of at most `most` bytes.
SmallFile ReadSmallFile(const std::filesystem::path &file, std::size_t most);

} // namespace os
