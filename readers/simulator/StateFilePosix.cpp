// The state file on POSIX systems: where it is, and saved atomically with the
// owner, mode and group checks.
#include "StateFile.h"

#include "Report.h"
#include "SimulatorSettings.h"
#include "StateFileCommon.h"

#include "os/Environment.h"
#include "os/FileKindPlatform.h"
#include "os/SystemText.h"
#include "os/Utf8Path.h"
#include "readers/common/ReaderSettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace simulator {

namespace {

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

// The temporary file of one save, closed and removed when it goes unless it
// was renamed over the card: no failure, nor an exception, leaves one behind.
// From just before it has a name until it is gone or renamed, the signals
// that would end the process wait (all but those the code's own fault
// raises), so that none ends it in between; SIGKILL alone still can.
class Temporary {
  public:
    int fd = -1;
    fs::path name; // empty while the file has none

    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() {
        if (fd >= 0)
            close(fd);
        if (!name.empty())
            unlink(name.c_str());
        Release();
    }

    void HoldSignals() {
        if (held_)
            return;
        sigset_t all;
        sigfillset(&all);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT})
            sigdelset(&all, fault);
        held_ = pthread_sigmask(SIG_BLOCK, &all, &before_) == 0;
    }

    // Renamed over the card: nothing left to remove.
    void Renamed() {
        name.clear();
        Release();
    }

  private:
    void Release() {
        if (held_)
            pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        held_ = false;
    }

    bool held_ = false;
    sigset_t before_{};
};

// The code written and flushed to disk. The file the user had keeps what
// they gave it: a mode of 0640 for a group stays 0640, with the same group.
// Should the group not be kept, its bits are dropped rather than given to
// the user's own group. False with errno when the code did not get there.
bool Fill(int fd, const CardCode &code, bool existed, struct stat info) {
    if (existed) {
        if (info.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)
            info.st_mode &= ~static_cast<mode_t>(S_IRWXG);
        fchmod(fd, info.st_mode & 07777);
    }
    return WriteAll(fd, StateText(code)) && fsync(fd) == 0;
}

// A name no one can have planted, created exclusively (never through a link).
bool CreateNamed(Temporary &temporary, const fs::path &folder, const fs::path &target) {
    temporary.HoldSignals();
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path name = folder / TemporaryName(target);
        temporary.fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (temporary.fd >= 0) {
            temporary.name.swap(name); // cannot throw: the file is never unknown
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Gives the file made without a name a fresh one beside the target, just
// before it is renamed over it; a link never creates through another.
bool Name(Temporary &temporary, const fs::path &folder, const fs::path &target) {
    const std::string self = "/proc/self/fd/" + std::to_string(temporary.fd);
    temporary.HoldSignals();
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path name = folder / TemporaryName(target);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary.name.swap(name); // cannot throw: the name is never unknown
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

std::optional<fs::path> CardStatePath() {
    if (const auto file = readerconf::Setting(SettingNames::StateFile))
        return os::PathOfUtf8(*file);
    // A relative XDG_STATE_HOME is to be ignored, as for every XDG variable.
    const auto xdg = os::EnvironmentValue("XDG_STATE_HOME");
    if (xdg && (*xdg)[0] == '/')
        return os::PathOfUtf8(*xdg) / "simulated-reader" / "card";
    if (const auto home = os::HomeFolder())
        return os::PathOfUtf8(*home) / ".local" / "state" / "simulated-reader" / "card";
    // Never a shared folder such as /tmp, where another user could plant
    // what we would then write through.
    Report("no folder of the user's own to keep the card in (HOME and XDG_STATE_HOME are "
           "unset, and user " +
           std::to_string(geteuid()) +
           " has no home in the password database): the card is kept in memory only and "
           "writing fails; set SIMREADER_STATE_FILE or HOME");
    return std::nullopt;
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
                          os::SystemText(error) + "); make it point at an existing file, or " +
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
            return Refuse(Quoted(target) + " is " + os::KindWords(os::KindOfMode(info.st_mode)) +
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
        return Refuse("cannot look at " + Quoted(target) + ": " + os::SystemText(error));
    }

    const fs::path folder = FolderOf(target);
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    // Written to a new file beside the target and renamed over it, so a failed
    // save never leaves half a card behind. The file has no name while it is
    // written and flushed, the slow part: one ended meanwhile (a signal, a
    // kill) leaves nothing. Where the file system cannot make a file without
    // a name, or it cannot be given one, it is named from the start.
    Temporary temporary;
    temporary.fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (temporary.fd >= 0) {
        if (!Fill(temporary.fd, code, existed, info)) {
            const int error = errno;
            return Refuse("cannot write to a new file in " + Quoted(folder) + ": " +
                          os::SystemText(error));
        }
        if (!Name(temporary, folder, target)) {
            close(temporary.fd);
            temporary.fd = -1;
        }
    }
    if (temporary.fd < 0) {
        if (!CreateNamed(temporary, folder, target)) {
            const int error = errno;
            return Refuse("cannot create a file in " + Quoted(folder) + ": " +
                          os::SystemText(error));
        }
        if (!Fill(temporary.fd, code, existed, info)) {
            const int error = errno;
            return Refuse("cannot write to " + Quoted(temporary.name) + ": " +
                          os::SystemText(error));
        }
    }
    const int fd = temporary.fd;
    temporary.fd = -1;
    if (close(fd) != 0) {
        const int error = errno;
        return Refuse("cannot write to " + Quoted(temporary.name) + ": " + os::SystemText(error));
    }
    if (rename(temporary.name.c_str(), target.c_str()) != 0) {
        const int error = errno;
        return Refuse("cannot replace " + Quoted(target) + ": " + os::SystemText(error));
    }
    temporary.Renamed();
    // The rename itself reaches the disk with the folder's entries.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

} // namespace simulator
