// The settings file on POSIX systems: read without blocking, under
// $XDG_CONFIG_HOME or the home, then /etc.
#include "ReaderSettingsFilePlatform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace readerconf {

namespace {

const char *KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string SystemReason(int error) {
    return std::system_category().message(error);
}

fs::path Home() {
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return found->pw_dir;
    return {};
}

} // namespace

std::optional<std::string> EnvironmentValue(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string Shown(const fs::path &file) {
    return file.string();
}

std::vector<FileSetting> ReadSettingsFile(const fs::path &file, const Reporter &report,
                                          const ValueCheck &check) {
    // Never blocks: a FIFO opens at once and is refused as what it is.
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            report(Refused(file, "cannot be read (" + SystemReason(error) + ")"));
        return {};
    }
    std::string bytes;
    struct stat information {};
    if (fstat(descriptor, &information) != 0) {
        report(Refused(file, "cannot be read (" + SystemReason(errno) + ")"));
    } else if (!S_ISREG(information.st_mode)) {
        report(Refused(file,
                       std::string("is ") + KindOf(information.st_mode) + ", not a regular file"));
    } else {
        // One byte more than allowed tells a file that is too large, whatever
        // its size said.
        bytes.resize(MaxFileBytes + 1);
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = read(descriptor, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                report(Refused(file, "cannot be read (" + SystemReason(errno) + ")"));
                close(descriptor);
                return {};
            }
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        close(descriptor);
        return ParseRead(file, bytes, report, check);
    }
    close(descriptor);
    return {};
}

std::vector<fs::path> SettingsFiles() {
    std::vector<fs::path> files;
    // The XDG rule: a relative XDG_CONFIG_HOME is not a place to look.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        files.push_back(fs::path(config) / "quorvaine" / "readers.conf");
    else if (const fs::path home = Home(); !home.empty())
        files.push_back(home / ".config" / "quorvaine" / "readers.conf");
    files.push_back("/etc/quorvaine/readers.conf");
    return files;
}

} // namespace readerconf
