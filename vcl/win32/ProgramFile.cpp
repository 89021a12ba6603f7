// The program's own bytes read from its file: the Windows half, through the
// section table of the loaded image and the module's file.
#include "vcl/ProgramFile.h"

#include "os/ModuleFileWindows.h"

#include <windows.h>

#include <algorithm>
#include <string>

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
    const std::wstring path = os::ModuleFileName(nullptr);
    if (path.empty())
        return;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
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
