// The journal's lock is flock's: one run per open journal, even within one
// process, and it never outlives the run.
#include "JournalFile.h"

#include "os/SystemText.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// The text after the colon comes from errno as it stands when this is called.
std::string Why(const char *what) { return std::string(what) + ": " + os::SystemText(errno); }

} // namespace

// handle_ stays -1 until Open gets a descriptor. Closing it also gives up the flock, so there is
// no separate unlock.
JournalFile::~JournalFile() {
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

JournalFile::Opening JournalFile::Open(const std::string &path, std::string &why) {
    // There is no O_TRUNC, so an existing journal keeps its lines. O_CLOEXEC matters for the lock:
    // a program started by exec would otherwise inherit the descriptor and could keep the journal
    // locked after this run ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        why = Why("cannot open it");
        return Opening::Failed;
    }
    // Stored before the lock and the checks, so that the destructor closes the descriptor on each
    // later return, InUse included.
    handle_ = fd;
    // LOCK_NB makes a held lock an immediate EWOULDBLOCK instead of a wait for the other run to
    // end. `why` is left untouched in that case.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Opening::InUse;
        why = Why("cannot lock it");
        return Opening::Failed;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = "it is not a regular file";
        return Opening::Failed;
    }
    // A journal just made must outlive a power cut too: its name in its
    // folder goes to the disk as well.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "run.csv" has an empty parent path, hence the current folder.
    const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool kept = folderFd >= 0 && fsync(folderFd) == 0;
    if (folderFd >= 0)
        close(folderFd);
    if (!kept) {
        why = Why("cannot flush its folder to the disk");
        return Opening::Failed;
    }
    return Opening::Opened;
}

// Reads from the first byte wherever the file position was. On failure `text` keeps what had been
// read so far, so use it only after true.
bool JournalFile::ReadAll(std::string &text, std::string &why) {
    text.clear();
    if (lseek(static_cast<int>(handle_), 0, SEEK_SET) < 0) {
        why = Why("cannot read it");
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(static_cast<int>(handle_), buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = Why("cannot read it");
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool JournalFile::Truncate(std::uint64_t size, std::string &why) {
    // ftruncate does not move the file position; Append seeks to the new end itself.
    if (ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0 ||
        fsync(static_cast<int>(handle_)) != 0) {
        why = Why("cannot cut its torn last line");
        return false;
    }
    return true;
}

bool JournalFile::Append(const std::string &text, std::string &why) {
    const int fd = static_cast<int>(handle_);
    // The length before the write, kept as the place to cut back to if the line cannot be written
    // whole.
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
        why = Why("cannot write to it");
        return false;
    }
    for (std::size_t done = 0; done < text.size();) {
        // A write may take part of the text: of 120 bytes, 50 taken leave `done` at 50 and the
        // next call offers the other 70.
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            why = Why("cannot write to it");
            // No half line left behind for the next line to follow.
            if (ftruncate(fd, end) != 0)
                why += ", and its torn end could not be cut";
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    // write only hands the bytes to the system. OneCard counts a code as programmed on the
    // strength of this true, so it waits for fsync.
    if (fsync(fd) != 0) {
        why = Why("cannot flush it to the disk");
        return false;
    }
    return true;
}

} // namespace cli
