// A small file read whole, the same on every system.
#include "SmallFile.h"

#include "SmallFilePlatform.h"

namespace os {

namespace {

SmallFile Refused(SmallFile::Outcome outcome) {
    SmallFile file;
    file.outcome = outcome;
    return file;
}

SmallFile Unreadable(ErrorCode error) {
    SmallFile file = Refused(SmallFile::Outcome::Unreadable);
    file.why = SystemText(error);
    return file;
}

} // namespace

SmallFile ReadSmallFile(const std::filesystem::path &path, std::size_t most) {
    OpenedFile opened(path);
    if (!opened.Opened())
        return opened.Missing() ? Refused(SmallFile::Outcome::Missing) : Unreadable(opened.Error());
    // Looked at before a byte is read: only a regular file ever is.
    FileKind kind = FileKind::Unknown;
    std::uint64_t size = 0;
    if (!opened.Look(kind, size))
        return Unreadable(opened.Error());
    if (kind != FileKind::Regular) {
        SmallFile file = Refused(SmallFile::Outcome::NotRegular);
        file.kind = kind;
        return file;
    }
    if (size > most)
        return Refused(SmallFile::Outcome::TooLarge);
    // One byte more than allowed tells a file that grew meanwhile, or one
    // whose size said nothing of what it holds.
    SmallFile file;
    file.bytes.resize(most + 1);
    std::size_t filled = 0;
    while (filled < file.bytes.size()) {
        const long long n = opened.Read(file.bytes.data() + filled, file.bytes.size() - filled);
        if (n < 0)
            return Unreadable(opened.Error());
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > most)
        return Refused(SmallFile::Outcome::TooLarge);
    file.bytes.resize(filled);
    file.outcome = SmallFile::Outcome::Read;
    return file;
}

} // namespace os
