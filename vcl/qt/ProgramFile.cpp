// The program's own bytes read from its file: the Linux half, through the
// program headers of the loaded ELF file and /proc/self/exe.
#include "vcl/ProgramFile.h"

#include <cerrno>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace {

struct Search {
    std::uintptr_t begin, end;
    long long offset = -1;
};

// The program itself comes first in the list of loaded objects.
int FindInProgram(dl_phdr_info *info, std::size_t, void *data) {
    auto *search = static_cast<Search *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->begin >= start && search->end <= start + segment.p_filesz) {
            search->offset = static_cast<long long>(segment.p_offset + (search->begin - start));
            break;
        }
    }
    return 1; // only the first object: the program
}

} // namespace

ProgramFileReader::ProgramFileReader(const void *bytes, std::size_t size) {
    Search search{reinterpret_cast<std::uintptr_t>(bytes), reinterpret_cast<std::uintptr_t>(bytes) + size};
    if (bytes == nullptr || size == 0)
        return;
    dl_iterate_phdr(FindInProgram, &search);
    if (search.offset < 0)
        return;
    // The file that is running, even if another has taken its name since.
    file_ = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (file_ < 0)
        return;
    begin_ = static_cast<const char *>(bytes);
    size_ = size;
    offset_ = search.offset;
}

ProgramFileReader::~ProgramFileReader() {
    if (IsOpen())
        close(static_cast<int>(file_));
}

bool ProgramFileReader::Read(const void *at, std::size_t size, void *out) const {
    const auto *from = static_cast<const char *>(at);
    if (!Covers(from, size))
        return false;
    auto *to = static_cast<char *>(out);
    off_t position = static_cast<off_t>(offset_ + (from - begin_));
    while (size > 0) {
        const ssize_t got = pread(static_cast<int>(file_), to, size, position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        position += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}
