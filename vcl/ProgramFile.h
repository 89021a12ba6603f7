#pragma once
// Bytes compiled into the running program, read from its file. Touching such
// bytes in memory costs a page fault per few pages and leaves every page
// resident; reading them from the file copies them out of the page cache,
// several times faster for a picture read once, and nothing stays resident.

#include <cstddef>
#include <cstdint>

class ProgramFileReader {
public:
    // Usable when [bytes, bytes + size) lies in the file-backed part of one
    // loaded segment of the program itself (not of a library, whose file may
    // have been replaced since it was loaded); otherwise IsOpen() is false
    // and the caller reads the memory.
    ProgramFileReader(const void *bytes, std::size_t size);
    ~ProgramFileReader();
    ProgramFileReader(const ProgramFileReader &) = delete;
    ProgramFileReader &operator=(const ProgramFileReader &) = delete;

    bool IsOpen() const { return file_ != -1; }

    // Copies the size bytes that lie at `at` in memory, inside the range
    // given at construction, into `out`. False when the file could not be
    // read: the caller then reads the memory.
    bool Read(const void *at, std::size_t size, void *out) const;

private:
    bool Covers(const char *from, std::size_t size) const; // open, and inside the range

    std::intptr_t file_ = -1; // a descriptor, or on Windows a handle
    const char *begin_ = nullptr; // the range given, in memory
    std::size_t size_ = 0;
    long long offset_ = 0; // where begin_'s byte lies in the file
};
