// A run's journal on disk, held by one run at a time: opened (made when
// missing) and locked at once, read whole, cut back to its last whole line,
// and appended to, each line on the disk before Append returns. The lock
// goes with the file: the system drops it when the run ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

class JournalFile {
public:
    enum class Opening { Opened, Failed, InUse };

    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;

    // `path` in UTF-8. InUse when another run holds it; Failed with `why`.
    Opening Open(const std::string &path, std::string &why);
    bool ReadAll(std::string &text, std::string &why);
    // Drops what follows the first `size` bytes (a torn last line).
    bool Truncate(std::uint64_t size, std::string &why);
    // `text` at the end, written whole and flushed to the disk.
    bool Append(const std::string &text, std::string &why);

private:
    std::intptr_t handle_ = -1; // a descriptor, or a Windows HANDLE
};

} // namespace cli
