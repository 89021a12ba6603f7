// The state file on POSIX systems: where it is, and saved atomically with the
// owner, mode and group checks.
#include "SimulatedCard.h"
#include "SimulatorSettings.h"
#include "StateFile.h"

#include "os/Environment.h"
#include "os/FileKindPlatform.h"
#include "os/SystemText.h"
#include "os/Utf8Path.h"
#include "readers/common/ReaderSettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace simulator;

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
        return Refuse("cannot create a file in " + Quoted(folder) + ": " + os::SystemText(error));
    }
    // The file the user had keeps what they gave it: a mode of 0640 for a
    // group stays 0640, with the same group. Should the group not be
    // kept, its bits are dropped rather than given to the user's own group.
    if (existed) {
        if (info.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)
            info.st_mode &= ~static_cast<mode_t>(S_IRWXG);
        fchmod(fd, info.st_mode & 07777);
    }
    bool written = WriteAll(fd, StateText(code)) && fsync(fd) == 0;
    int writeError = errno;
    if (close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        return Refuse("cannot write to " + Quoted(temporary) + ": " + os::SystemText(writeError));
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return Refuse("cannot replace " + Quoted(target) + ": " + os::SystemText(error));
    }
    // The rename itself reaches the disk with the folder's entries.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}
