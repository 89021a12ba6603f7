#include "SimulatedCard.h"

#include "readers/common/ReaderSettingsFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#if defined(_WIN32)
namespace {

std::wstring WideOf(const std::string &utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            size);
    return wide;
}

std::string Utf8Of(const std::wstring &wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                            size, nullptr, nullptr);
    return utf8;
}

} // namespace
#endif

void Report(const std::string &line) {
    const std::string text = "simulated reader: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
#if defined(_WIN32)
    // A windowed program has no console: a debugger or a debug output viewer
    // still shows it, through the wide call, so that a path is shown as it is
    // whatever the viewer's code page.
    OutputDebugStringW(WideOf(text).c_str());
#else
    // No openlog and no closelog: we are a library inside someone else's
    // program, whose own syslog settings stay as it made them. Without
    // openlog, glibc tags the line with the program's name.
    syslog(LOG_USER | LOG_WARNING, "simulated reader: %s", line.c_str());
#endif
}

std::optional<std::string> EnvironmentValue(const char *name) {
#if defined(_WIN32)
    // The wide environment: the ANSI one turns what its code page lacks into '?'.
    const std::wstring wideName = WideOf(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size <= 1)
        return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size)
        return std::nullopt;
    value.resize(length);
    return Utf8Of(value);
#else
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
#endif
}

namespace {

// A path from UTF-8 text, wide on Windows.
fs::path PathOf(const std::string &utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// A path as UTF-8 text, as every line is.
std::string TextOf(const fs::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

int HexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Quoted(const fs::path &file) {
    // Appended, not added: GCC 12 warns (wrongly) of an overlap in "'" + text.
    std::string quoted = "'";
    quoted += TextOf(file);
    quoted += '\'';
    return quoted;
}

// A fresh card, with why in `problem`.
CardCode FreshCard(std::string &problem, const std::string &why) {
    problem = why + "; using a fresh card holding 1234";
    return FreshCardCode;
}

std::string TooLong(const fs::path &file) {
    return "corrupt card state in " + Quoted(file) + " (more than " +
           std::to_string(MaxStateFileBytes) + " bytes; expected eight hex digits)";
}

// The code in what was read of a state file (up to MaxStateFileBytes + 1
// bytes), or a fresh card when that is too long or corrupt.
CardCode CodeRead(const fs::path &file, const std::uint8_t *bytes, std::size_t size,
                  std::string &problem) {
    if (size > MaxStateFileBytes)
        return FreshCard(problem, TooLong(file));
    if (const auto code = ParseCardState(std::span<const std::uint8_t>(bytes, size)))
        return *code;
    return FreshCard(problem,
                     "corrupt card state in " + Quoted(file) + " (expected eight hex digits)");
}

std::string NotRegular(const fs::path &file, const char *kind) {
    return "the card state file " + Quoted(file) + " is " + kind +
           ", not a regular file; remove it, or point SIMREADER_STATE_FILE at a regular file";
}

const char *WhatToDo = "remove it, or point SIMREADER_STATE_FILE at another file";

std::string ReadOnly(const fs::path &file, const char *cure) {
    return Quoted(file) + " is read-only, a write-protected card, and is left as it is; to write "
                          "the card, make it writable (" + std::string(cure) + ")";
}

bool Refuse(const std::string &why) {
    Report("the card's code is not saved: " + why);
    return false;
}

// A name no one can have planted: random, and created exclusively.
fs::path TemporaryName(const fs::path &target) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, sizeof letters - 2);
    std::string name = ".";
    name += TextOf(target.filename());
    name += '.';
    for (int i = 0; i < 12; ++i)
        name += letters[pick(random)];
    return PathOf(name + ".tmp");
}

fs::path FolderOf(const fs::path &file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string Text(const CardCode &code) {
    char text[10];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X\n", code[0], code[1], code[2], code[3]);
    return std::string(text, 9);
}

} // namespace

std::optional<CardCode> ParseCardState(std::span<const std::uint8_t> bytes) {
    // As a text editor may save it: a byte order mark before, CR LF after.
    static const std::uint8_t byteOrderMark[] = {0xEF, 0xBB, 0xBF};
    if (bytes.size() >= 3 && std::equal(bytes.begin(), bytes.begin() + 3, byteOrderMark))
        bytes = bytes.subspan(3);
    if (!bytes.empty() && bytes.back() == '\n')
        bytes = bytes.first(bytes.size() - 1);
    if (!bytes.empty() && bytes.back() == '\r')
        bytes = bytes.first(bytes.size() - 1);
    if (bytes.size() != 8)
        return std::nullopt;
    CardCode code{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        const int high = HexDigit(bytes[2 * i]);
        const int low = HexDigit(bytes[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        code[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return code;
}

#if !defined(_WIN32)

namespace {

std::string SystemReason(int error) { return std::system_category().message(error); }

const char *KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "of an unknown kind";
}

std::optional<fs::path> PasswordHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

// Writes all of text, retrying what a signal interrupted.
bool WriteAll(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<fs::path> CardStatePath() {
    if (const auto file = readerconf::Setting("SIMREADER_STATE_FILE"))
        return readerconf::PathOf(*file);
    // A relative XDG_STATE_HOME is to be ignored, as for every XDG variable.
    const auto xdg = EnvironmentValue("XDG_STATE_HOME");
    if (xdg && (*xdg)[0] == '/')
        return PathOf(*xdg) / "simulated-reader" / "card";
    std::optional<fs::path> home;
    if (const auto variable = EnvironmentValue("HOME"))
        home = PathOf(*variable);
    else
        home = PasswordHome();
    if (home)
        return *home / ".local" / "state" / "simulated-reader" / "card";
    // Never a shared folder such as /tmp, where another user could plant
    // what we would then write through.
    Report("no folder of the user's own to keep the card in (HOME and XDG_STATE_HOME are "
           "unset, and user " + std::to_string(geteuid()) +
           " has no home in the password database): the card is kept in memory only and "
           "writing fails; set SIMREADER_STATE_FILE or HOME");
    return std::nullopt;
}

CardCode LoadCardCode(const fs::path &file, std::string &problem) {
    problem.clear();
    // Non-blocking, so that a FIFO cannot hold up the open; checked to be a
    // regular file before a byte is read.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return FreshCard(problem, "no card state in " + Quoted(file));
        return FreshCard(problem, "cannot read the card state in " + Quoted(file) + ": " +
                                      SystemReason(error));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return FreshCard(problem, "cannot read the card state in " + Quoted(file) + ": " +
                                      SystemReason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return FreshCard(problem, NotRegular(file, KindOf(info.st_mode)));
    }
    if (info.st_size > static_cast<off_t>(MaxStateFileBytes)) {
        close(fd);
        return FreshCard(problem, TooLong(file));
    }
    // One byte more than allowed tells a file that grew meanwhile.
    std::uint8_t bytes[MaxStateFileBytes + 1];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        const ssize_t n = read(fd, bytes + size, sizeof bytes - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return FreshCard(problem, "cannot read the card state in " + Quoted(file) + ": " +
                                          SystemReason(error));
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    close(fd);
    return CodeRead(file, bytes, size, problem);
}

bool SaveCardCode(const fs::path &file, const CardCode &code) {
    fs::path target = file;
    struct stat info {};
    // A symbolic link is followed: it is the user's own way of keeping the card
    // elsewhere (their state file path is theirs to choose), and the link stays
    // as they made it. Only to an existing file, though: creating a file
    // wherever a link points is what a planted link would want.
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char *resolved = realpath(target.c_str(), nullptr);
        if (resolved == nullptr) {
            const int error = errno;
            return Refuse(Quoted(file) + " is a symbolic link that leads nowhere (" +
                          SystemReason(error) + "); make it point at an existing file, or " +
                          WhatToDo);
        }
        target = resolved;
        std::free(resolved);
    }
    const bool existed = lstat(target.c_str(), &info) == 0;
    if (existed) {
        // Never anything but a regular file of our own: a device, a FIFO or a
        // folder renamed over would be gone, and another user's file is theirs.
        if (!S_ISREG(info.st_mode))
            return Refuse(Quoted(target) + " is " + KindOf(info.st_mode) +
                          ", not a regular file, and is left as it is; " + WhatToDo);
        if (info.st_uid != geteuid())
            return Refuse(Quoted(target) + " belongs to another user (uid " +
                          std::to_string(info.st_uid) + ") and is left as it is; " + WhatToDo);
        // A file made read-only is a write-protected card, whoever could
        // still replace it (root can).
        if ((info.st_mode & S_IWUSR) == 0)
            return Refuse(ReadOnly(target, "chmod u+w"));
        if (info.st_size > static_cast<off_t>(MaxStateFileBytes))
            return Refuse(Quoted(target) + " holds " + std::to_string(info.st_size) +
                          " bytes, more than a card state, and is left as it is; " + WhatToDo);
    } else if (errno != ENOENT) {
        const int error = errno;
        return Refuse("cannot look at " + Quoted(target) + ": " + SystemReason(error));
    }

    const fs::path folder = FolderOf(target);
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    // Written to a new file beside the target and renamed over it, so a failed
    // save never leaves half a card behind.
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / TemporaryName(target);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        return Refuse("cannot create a file in " + Quoted(folder) + ": " + SystemReason(error));
    }
    // The file the user had keeps what they gave it: a mode of 0640 for a
    // group stays 0640, with the same group. Should the group not be
    // kept, its bits are dropped rather than given to the user's own group.
    if (existed) {
        if (info.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)
            info.st_mode &= ~static_cast<mode_t>(S_IRWXG);
        fchmod(fd, info.st_mode & 07777);
    }
    bool written = WriteAll(fd, Text(code)) && fsync(fd) == 0;
    int writeError = errno;
    if (close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        return Refuse("cannot write to " + Quoted(temporary) + ": " + SystemReason(writeError));
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return Refuse("cannot replace " + Quoted(target) + ": " + SystemReason(error));
    }
    // The rename itself reaches the disk with the folder's entries.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

#else // Windows

namespace {

// The system's own words, in UTF-8 whatever the ANSI code page.
std::string SystemReason(DWORD error) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring wide = length && text ? std::wstring(text, length) : std::wstring();
    if (text != nullptr)
        LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.'))
        wide.pop_back();
    return wide.empty() ? "error " + std::to_string(error) : Utf8Of(wide);
}

bool Missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What a handle is, or nothing for a file on disk.
const char *KindOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info) {
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE)
        return "a pipe";
    if (type != FILE_TYPE_DISK)
        return "a device";
    if (!GetFileInformationByHandle(handle, &info))
        return "of an unknown kind";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return "a folder";
    return nullptr;
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION &info) {
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::string SidText(PSID sid) {
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "unknown";
    const std::string utf8 = Utf8Of(text);
    LocalFree(text);
    return utf8;
}

// Whether the process's user owns a file (or its default owner does, as the
// administrators' group owns what an elevated administrator makes), and the
// owner's SID as text when another does. Nothing when it cannot be told.
std::optional<std::string> ForeignOwner(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    bool ours = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<unsigned char> buffer(size);
            if (size && GetTokenInformation(token, kind, buffer.data(), size, &size)) {
                PSID sid = kind == TokenUser
                               ? reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid
                               : reinterpret_cast<TOKEN_OWNER *>(buffer.data())->Owner;
                ours = ours || EqualSid(sid, owner);
            }
        }
        CloseHandle(token);
    }
    std::optional<std::string> foreign;
    if (!ours)
        foreign = SidText(owner);
    LocalFree(descriptor);
    return foreign;
}

} // namespace

std::optional<fs::path> CardStatePath() {
    if (const auto file = readerconf::Setting("SIMREADER_STATE_FILE"))
        return readerconf::PathOf(*file);
    if (const auto local = EnvironmentValue("LOCALAPPDATA"))
        return PathOf(*local) / "simulated-reader" / "card";
    if (const auto profile = EnvironmentValue("USERPROFILE"))
        return PathOf(*profile) / "AppData" / "Local" / "simulated-reader" / "card";
    // Never a shared folder such as the temporary one.
    Report("no folder of the user's own to keep the card in (LOCALAPPDATA and USERPROFILE "
           "are unset): the card is kept in memory only and writing fails; set "
           "SIMREADER_STATE_FILE or LOCALAPPDATA");
    return std::nullopt;
}

CardCode LoadCardCode(const fs::path &file, std::string &problem) {
    problem.clear();
    // Checked to be a file on disk before a byte is read: a pipe or a device
    // (NUL, CON) is never read.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (Missing(error))
            return FreshCard(problem, "no card state in " + Quoted(file));
        return FreshCard(problem, "cannot read the card state in " + Quoted(file) + ": " +
                                      SystemReason(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (const char *kind = KindOf(handle, info)) {
        CloseHandle(handle);
        return FreshCard(problem, NotRegular(file, kind));
    }
    if (SizeOf(info) > MaxStateFileBytes) {
        CloseHandle(handle);
        return FreshCard(problem, TooLong(file));
    }
    std::uint8_t bytes[MaxStateFileBytes + 1];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        DWORD n = 0;
        if (!ReadFile(handle, bytes + size, static_cast<DWORD>(sizeof bytes - size), &n, nullptr)) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            return FreshCard(problem, "cannot read the card state in " + Quoted(file) + ": " +
                                          SystemReason(error));
        }
        if (n == 0)
            break;
        size += n;
    }
    CloseHandle(handle);
    return CodeRead(file, bytes, size, problem);
}

bool SaveCardCode(const fs::path &file, const CardCode &code) {
    fs::path target = file;
    // Opened as the system opens it, following a link to its target (the
    // user's own way of keeping the card elsewhere), so that it is the target
    // that gets looked at and replaced.
    HANDLE existing = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const char *kind = KindOf(existing, info);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (kind == nullptr && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // The final path, as long as it is, in the \\?\ form the wide
            // calls take beyond MAX_PATH.
            std::wstring resolved(MAX_PATH, L'\0');
            DWORD length = GetFinalPathNameByHandleW(existing, resolved.data(),
                                                     static_cast<DWORD>(resolved.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length >= resolved.size()) {
                resolved.resize(length + 1);
                length = GetFinalPathNameByHandleW(existing, resolved.data(),
                                                   static_cast<DWORD>(resolved.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            }
            if (length == 0 || length >= resolved.size()) {
                CloseHandle(existing);
                return Refuse("cannot follow the link " + Quoted(file) + "; " + WhatToDo);
            }
            resolved.resize(length);
            target = fs::path(resolved);
        }
        const std::optional<std::string> owner = kind ? std::nullopt : ForeignOwner(existing);
        CloseHandle(existing);
        // Never anything but a regular file of the user's own: a folder or a
        // device is left alone, and another user's file is theirs.
        if (kind != nullptr)
            return Refuse(Quoted(target) + " is " + kind +
                          ", not a regular file, and is left as it is; " + WhatToDo);
        if (owner)
            return Refuse(Quoted(target) + " belongs to another user (SID " + *owner +
                          ") and is left as it is; " + WhatToDo);
        if (SizeOf(info) > MaxStateFileBytes)
            return Refuse(Quoted(target) + " holds " + std::to_string(SizeOf(info)) +
                          " bytes, more than a card state, and is left as it is; " + WhatToDo);
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            return Refuse(ReadOnly(target, "clear its read-only attribute"));
    } else if (const DWORD error = GetLastError(); !Missing(error)) {
        return Refuse("cannot look at " + Quoted(target) + ": " + SystemReason(error));
    } else if (const DWORD attributes = GetFileAttributesW(target.c_str());
               attributes != INVALID_FILE_ATTRIBUTES) {
        // There, yet it cannot be opened: a link that leads nowhere.
        return Refuse(Quoted(file) + " is a link that leads nowhere; " + WhatToDo);
    }

    const fs::path folder = FolderOf(target);
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    fs::path temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / TemporaryName(target);
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return Refuse("cannot create a file in " + Quoted(folder) + ": " + SystemReason(error));
    const std::string text = Text(code);
    DWORD written = 0;
    const bool ok =
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(handle);
    error = GetLastError();
    CloseHandle(handle);
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return Refuse("cannot write to " + Quoted(temporary) + ": " + SystemReason(error));
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(temporary.c_str());
        return Refuse("cannot replace " + Quoted(target) + ": " + SystemReason(error));
    }
    return true;
}

#endif

CardCode LoadCardCode(const fs::path &file) {
    std::string problem;
    const CardCode code = LoadCardCode(file, problem);
    if (!problem.empty())
        Report(problem);
    return code;
}
