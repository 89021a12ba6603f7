// The platform's half of a small file's reading: open without blocking, say
// what the file is, read.
#pragma once

#include "FileKind.h"
#include "SystemText.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace os {

// A file opened for reading, closed when it goes. Each step that fails
// leaves the system's code in Error().
class OpenedFile {
  public:
    // Opens whatever stands at `path` (a folder too) without waiting on it: a
    // FIFO with no writer opens at once, and no terminal becomes the
    // process's own.
    explicit OpenedFile(const std::filesystem::path &path);
    ~OpenedFile();
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;

    bool Opened() const { return handle_ != -1; }
    // After a failed open: nothing there, nor a folder to hold it.
    bool Missing() const;
    ErrorCode Error() const { return error_; }

    // What the file is and, for a regular file, the size it says it has.
    bool Look(FileKind &kind, std::uint64_t &size);

    // Up to `size` bytes into `into`: how many, 0 at the end, -1 on failure.
    long long Read(char *into, std::size_t size);

  private:
    // The descriptor, or the handle; -1 (INVALID_HANDLE_VALUE) when none.
    std::intptr_t handle_ = -1;
    ErrorCode error_ = 0;
};

} // namespace os
