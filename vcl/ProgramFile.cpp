#include "ProgramFile.h"

#include <algorithm>

bool ProgramFileReader::Covers(const char *from, std::size_t size) const {
    return IsOpen() && from >= begin_ && size <= size_ && static_cast<std::size_t>(from - begin_) <= size_ - size;
}

#if defined(__linux__)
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

#elif defined(_WIN32)
#include <windows.h>

#include <vector>

ProgramFileReader::ProgramFileReader(const void *bytes, std::size_t size) {
    HMODULE program = GetModuleHandleW(nullptr), holder = nullptr;
    if (bytes == nullptr || size == 0 ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(bytes), &holder) ||
        holder != program)
        return;
    const auto *base = reinterpret_cast<const std::uint8_t *>(program);
    const auto *headers =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const std::uintptr_t rva = static_cast<const std::uint8_t *>(bytes) - base;
    const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(headers);
    long long offset = -1;
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        if (rva >= section->VirtualAddress && rva - section->VirtualAddress <= section->SizeOfRawData &&
            size <= section->SizeOfRawData - (rva - section->VirtualAddress)) {
            offset = static_cast<long long>(section->PointerToRawData) + static_cast<long long>(rva - section->VirtualAddress);
            break;
        }
    }
    if (offset < 0)
        return;
    // The system keeps a running program's file from being written.
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return;
    HANDLE file = CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    file_ = reinterpret_cast<std::intptr_t>(file);
    begin_ = static_cast<const char *>(bytes);
    size_ = size;
    offset_ = offset;
}

ProgramFileReader::~ProgramFileReader() {
    if (IsOpen())
        CloseHandle(reinterpret_cast<HANDLE>(file_));
}

bool ProgramFileReader::Read(const void *at, std::size_t size, void *out) const {
    const auto *from = static_cast<const char *>(at);
    if (!Covers(from, size))
        return false;
    auto *to = static_cast<char *>(out);
    const auto file = reinterpret_cast<HANDLE>(file_);
    // Placed by the file pointer, not by an OVERLAPPED: a read given one
    // also posts its completion, which under Wine is a call to the server
    // per read. The handle is this reader's own.
    LARGE_INTEGER position;
    position.QuadPart = offset_ + (from - begin_);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
        return false;
    while (size > 0) {
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!ReadFile(file, to, asked, &got, nullptr) || got == 0)
            return false;
        to += got;
        size -= got;
    }
    return true;
}

#else

ProgramFileReader::ProgramFileReader(const void *, std::size_t) {}
ProgramFileReader::~ProgramFileReader() = default;
bool ProgramFileReader::Read(const void *, std::size_t, void *) const { return false; }

#endif
