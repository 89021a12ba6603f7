// The journal's lock is a byte far past any journal's end, locked for the
// run: the journal's own bytes stay readable by anyone meanwhile.
#include "JournalFile.h"

#include "os/SystemText.h"
#include "os/Utf8.h"

#include <windows.h>

namespace cli {

namespace {

// The member is an integer so that the header needs no windows.h; its starting value, -1, is
// INVALID_HANDLE_VALUE as a number.
HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string Why(const char *what) { return std::string(what) + ": " + os::SystemText(GetLastError()); }

// The two halves make offset 0x7FFFFFFFFFFFFFFE, just below the largest signed 64-bit offset.
// Windows lets a range beyond the end of a file be locked, and doing so does not make the file
// grow.
OVERLAPPED LockPlace() {
    OVERLAPPED place{};
    place.Offset = 0xFFFFFFFE;
    place.OffsetHigh = 0x7FFFFFFF;
    return place;
}

} // namespace

JournalFile::~JournalFile() {
    if (handle_ != -1)
        CloseHandle(Handle(handle_));
}

JournalFile::Opening JournalFile::Open(const std::string &path, std::string &why) {
    // Sharing for read and write lets a second run open the file too, so that it gets as far as
    // the lock and is told InUse rather than failing here. OPEN_ALWAYS keeps the contents of a
    // journal that exists.
    const HANDLE file = CreateFileW(os::WideOf(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = Why("cannot open it");
        return Opening::Failed;
    }
    // Stored before the checks, so that the destructor closes the handle, and with it drops the
    // lock, on whichever return follows.
    handle_ = reinterpret_cast<std::intptr_t>(file);
    if (GetFileType(file) != FILE_TYPE_DISK) {
        why = "it is not a regular file";
        return Opening::Failed;
    }
    OVERLAPPED place = LockPlace();
    // Locks one byte (low count 1, high count 0) at LockPlace, and fails at once instead of
    // waiting when another run has it.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING)
            return Opening::InUse;
        why = Why("cannot lock it");
        return Opening::Failed;
    }
    return Opening::Opened;
}

bool JournalFile::ReadAll(std::string &text, std::string &why) {
    text.clear();
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(Handle(handle_), start, nullptr, FILE_BEGIN)) {
        why = Why("cannot read it");
        return false;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(Handle(handle_), buffer, sizeof buffer, &got, nullptr)) {
            why = Why("cannot read it");
            return false;
        }
        // A read that succeeds with no bytes is the end of the file.
        if (got == 0)
            return true;
        text.append(buffer, got);
    }
}

bool JournalFile::Truncate(std::uint64_t size, std::string &why) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts at the file pointer, so the pointer has to move first. The chain stops at
    // the first call that fails, which leaves that call's error for Why.
    if (!SetFilePointerEx(Handle(handle_), at, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(Handle(handle_)) || !FlushFileBuffers(Handle(handle_))) {
        why = Why("cannot cut its torn last line");
        return false;
    }
    return true;
}

bool JournalFile::Append(const std::string &text, std::string &why) {
    LARGE_INTEGER zero{}, end{};
    // Moving by zero from the end also returns the journal's present length in `end`, the point to
    // go back to if the write fails.
    if (!SetFilePointerEx(Handle(handle_), zero, &end, FILE_END)) {
        why = Why("cannot write to it");
        return false;
    }
    for (std::size_t done = 0; done < text.size();) {
        DWORD put = 0;
        if (!WriteFile(Handle(handle_), text.data() + done, static_cast<DWORD>(text.size() - done),
                       &put, nullptr) ||
            put == 0) {
            // Why reads the last error before the two calls below, as either may replace it.
            why = Why("cannot write to it");
            // No half line left behind for the next line to follow.
            SetFilePointerEx(Handle(handle_), end, nullptr, FILE_BEGIN);
            SetEndOfFile(Handle(handle_));
            return false;
        }
        done += put;
    }
    // The line counts as journaled only once this has succeeded; WriteFile alone may leave it in
    // the system's cache.
    if (!FlushFileBuffers(Handle(handle_))) {
        why = Why("cannot flush it to the disk");
        return false;
    }
    return true;
}

} // namespace cli
