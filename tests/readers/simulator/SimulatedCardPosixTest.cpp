// The simulated card's state file on POSIX systems: a FIFO or a device is
// never blocked on, read whole or replaced, a link planted beside it is never
// written through, the mode is kept, no failed save leaves its temporary
// file behind, and its lines reach the journal.
#include "StateFileFixture.h"

#include "Report.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>

namespace simulator::statefiletest {

// The system's own words for ENOTDIR, copied byte by byte because a u8string cannot be assigned
// from a plain string.
void WordsForAFolderUnderAFile(std::u8string &systems) {
    const std::string errorText = std::strerror(ENOTDIR);
    systems.assign(errorText.begin(), errorText.end());
}

namespace {

// What LoadCardCode gave and said, run in a child process that an alarm ends
// if the load blocks, so that a load that would hang fails the test instead.
struct Loaded {
    // True when the child exited by itself with status 0; a child ended by the alarm or a crash,
    // or one that wrote other than four bytes, leaves it false.
    bool finished = false;
    std::string code;
    std::string said;
};

// Reads to the end of the pipe and closes fd, which the caller must not use again. The end comes
// once no process holds the write end, so callers close their own copy first.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

Loaded LoadInChild(const fs::path &file) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        // SIGALRM's default action kills the child after 30 seconds; its pipe ends then close, and
        // the parent's reads come to an end.
        alarm(30);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        const CardCode code = LoadCardCode(file);
        // The code travels as its four raw bytes, not as hex.
        if (write(out[1], code.data(), code.size()) != 4)
            _exit(2);
        // _exit skips the exit handlers and stdio buffers inherited from the test process, whose
        // pending output would otherwise appear twice.
        _exit(0);
    }
    // While the parent still held these write ends, Drain would never see the end of either pipe.
    close(out[1]);
    close(err[1]);
    Loaded loaded;
    loaded.code = Drain(out[0]);
    loaded.said = Drain(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    loaded.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return loaded;
}

// The fresh code as raw bytes, the form in which LoadInChild returns a code.
const std::string FreshText(FreshCardCode.begin(), FreshCardCode.end());

struct Node {
    mode_t mode;
    dev_t device;
};

// lstat looks at the name itself, so a link put in place of the node would show as a link. A
// missing file gives zeros, which match no real node's type.
Node NodeOf(const fs::path &file) {
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0)
        return {0, 0};
    return {info.st_mode & S_IFMT, info.st_rdev};
}

// The mode the user gave the state file outlives each save; a new file is
// the user's alone.
TEST_F(SimulatedCardTest, ASaveKeepsTheFilesMode) {
    for (const mode_t mode : {0640, 0604, 0600, 0700}) {
        Put(state, "31323334\n");
        ASSERT_EQ(chmod(state.c_str(), mode), 0);
        SaveSaying(state, true);
        struct stat info {};
        ASSERT_EQ(stat(state.c_str(), &info), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits, so a save
        // that added one of these would fail too.
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(info.st_gid, getegid());
        EXPECT_EQ(Contents(state), WrittenText);
    }
    // With the old file gone there is no mode to carry over.
    fs::remove(state);
    SaveSaying(state, true);
    struct stat info {};
    ASSERT_EQ(stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Loads run in a child because opening a FIFO that has no writer can block; the saves run here.
// Without root the FIFO is the one case.
TEST_F(SimulatedCardTest, AFifoOrADeviceIsNeverReadNorReplaced) {
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string kind;
    };
    std::vector<Case> cases = {{"fifo", "a FIFO (named pipe)"}};
    if (geteuid() == 0) {
        // The null device's numbers, made in the scratch folder.
        ASSERT_EQ(mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        cases.push_back({"null", "a character device"});
    }
    for (const auto &c : cases) {
        const fs::path file = folder / c.name;
        // Taken before the load and the save, so that the comparison below covers both.
        const Node before = NodeOf(file);
        const Loaded loaded = LoadInChild(file);
        EXPECT_TRUE(loaded.finished) << c.name << ": the load blocked or crashed";
        EXPECT_EQ(loaded.code, FreshText) << c.name;
        EXPECT_EQ(loaded.said, "simulated reader: the card state file '" + file.string() + "' is " +
                                   c.kind +
                                   ", not a regular file; remove it, or point "
                                   "SIMREADER_STATE_FILE at a regular file; using a fresh card "
                                   "holding 1234\n")
            << c.name;

        const std::string refused = SaveSaying(file, false);
        EXPECT_EQ(refused, "simulated reader: the card's code is not saved: '" + file.string() +
                               "' is " + c.kind +
                               ", not a regular file, and is left as it is; remove it, or point "
                               "SIMREADER_STATE_FILE at another file\n");
        const Node after = NodeOf(file);
        EXPECT_EQ(after.mode, before.mode) << c.name;
        EXPECT_EQ(after.device, before.device) << c.name;
    }
    // One name per case: 1 with the FIFO alone, 2 with the device. A temporary file left by a
    // refused save would raise the count.
    EXPECT_EQ(Names(folder).size(), cases.size()) << "a file was left behind";
    // The skip comes last, so the FIFO's checks have run by now and any failure among them still
    // counts.
    if (geteuid() != 0)
        GTEST_SKIP() << "a character device is made with mknod, which needs root; the FIFO passed";
}

// A save in a child process, after `setup` made the child's world worse
// than ours (a limit, a mount namespace of its own); 77 from setup means it
// cannot be made here.
struct Saved {
    // 0 for a save that went through, 1 for one that failed, otherwise what setup returned; -1
    // when the pipe could not be made or a signal ended the child.
    int status = -1;
    std::string said;
};

Saved SaveInChild(const fs::path &file, const std::function<int()> &setup) {
    int err[2];
    if (pipe(err) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        alarm(30);
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        // Setup runs in the child, so its limits and mounts end with that process. A result other
        // than 0 becomes the exit status, and no save is tried.
        const int ready = setup();
        if (ready != 0)
            _exit(ready);
        _exit(SaveCardCode(file, Written) ? 0 : 1);
    }
    close(err[1]);
    Saved saved;
    saved.said = Drain(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    saved.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return saved;
}

// unshare gives the child its own copy of the mount table. Marking the whole tree private then
// keeps later mounts from spreading back to the system's namespace, as they would from a shared
// one.
int OwnMounts() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
               ? 0
               : 77;
}

// Every way a save fails after its temporary file exists leaves nothing
// beside the card, and the card as it was; with no /proc to name the file
// by, it is named from the start and the save goes through.
TEST_F(SimulatedCardTest, NoFailedSaveLeavesItsTemporaryFileBehind) {
    // Beside the scratch folder, not inside it, so that the listing of that folder below can
    // demand the card alone. For the same reason it is removed separately at the end.
    const fs::path elsewhere = folder.string() + "-elsewhere";
    fs::create_directories(elsewhere);
    Put(elsewhere / "mounted", "55667788\n");
    // Each row holds the setup, whether the save should go through, and words its message must
    // contain; the empty text of the last row matches any message.
    const struct {
        const char *name;
        std::function<int()> setup;
        bool saved;
        std::string said;
    } cases[] = {
        {"no room for the write (a file size limit of 0)",
         [] {
             const rlimit none{0, 0};
             // Passing the size limit raises SIGXFSZ, which would kill the child. Ignored, it lets
             // the write fail with EFBIG instead, which is the error looked for. Standard error is
             // a pipe here, so the limit does not stop the message.
             std::signal(SIGXFSZ, SIG_IGN);
             return setrlimit(RLIMIT_FSIZE, &none) == 0 ? 0 : 3;
         },
         false, "cannot write to a new file in '" + folder.string() + "': " + std::strerror(EFBIG)},
        {"the card cannot be replaced (a mount point)",
         [&] {
             // A file that is a mount point cannot be renamed over: the system answers EBUSY. The
             // parent does not see this mount, so it still reads the old card underneath when it
             // checks the contents.
             const int own = OwnMounts();
             return own != 0 ? own
                    : mount((elsewhere / "mounted").c_str(), state.c_str(), nullptr, MS_BIND,
                            nullptr) == 0
                        ? 0
                        : 77;
         },
         false, "cannot replace '" + state.string() + "': " + std::strerror(EBUSY)},
        {"no /proc to name the file by",
         [] {
             // An empty tmpfs over /proc hides the entries for the process's open files.
             const int own = OwnMounts();
             return own != 0 ? own : mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0 ? 0 : 77;
         },
         true, ""},
    };
    std::vector<std::string> skipped;
    for (const auto &c : cases) {
        // Written anew each round, as a row whose save goes through changes the card.
        Put(state, "31323334\n");
        const Saved saved = SaveInChild(state, c.setup);
        // A row that cannot be set up here is noted and passed over, so that the file size limit,
        // which needs no root, is still tested.
        if (saved.status == 77) {
            skipped.push_back(c.name);
            continue;
        }
        // Tells the save's own result from a broken setup, such as 3 from setrlimit, or -1 from
        // the alarm.
        ASSERT_TRUE(saved.status == 0 || saved.status == 1) << c.name << ": " << saved.status;
        EXPECT_EQ(saved.status == 0, c.saved) << c.name << ": " << saved.said;
        EXPECT_NE(saved.said.find(c.said), std::string::npos) << c.name << ": " << saved.said;
        EXPECT_EQ(Contents(state), c.saved ? WrittenText : "31323334\n") << c.name;
        EXPECT_EQ(Names(folder), std::vector<std::string>{"card"}) << c.name;
    }
    // The bind mount made this file appear as the card, so a save that wrote in place would have
    // changed it.
    EXPECT_EQ(Contents(elsewhere / "mounted"), "55667788\n");
    fs::remove_all(elsewhere);
    if (!skipped.empty())
        GTEST_SKIP() << "no mount namespace here (needs root and unshare) for: " << skipped.front()
                     << (skipped.size() > 1 ? " and the rest" : "") << "; the others passed";
}

TEST_F(SimulatedCardTest, TheSystemsZeroDeviceIsNotReadWhole) {
    // This device never reaches an end of file, so reading it whole would run until the alarm. It
    // exists already, so unlike the null device above it needs no root.
    const Loaded loaded = LoadInChild("/dev/zero");
    EXPECT_TRUE(loaded.finished) << "the load blocked or crashed";
    EXPECT_EQ(loaded.code, FreshText);
    EXPECT_NE(loaded.said.find("'/dev/zero' is a character device, not a regular file"),
              std::string::npos)
        << loaded.said;
}

// The old fixed temporary name, planted as a link to someone's file.
TEST_F(SimulatedCardTest, APlantedLinkBesideTheStateFileIsNeverWrittenThrough) {
    const fs::path victim = folder / "victim";
    Put(victim, "precious\n");
    fs::create_symlink(victim, folder / "card.new");
    Put(state, "31323334\n");

    SaveSaying(state, true);
    EXPECT_EQ(Contents(victim), "precious\n");
    EXPECT_TRUE(fs::is_symlink(folder / "card.new"));
    EXPECT_EQ(Contents(state), WrittenText);
    // The three names made above; a fourth would be a temporary file left by the save.
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"card", "card.new", "victim"}));
}

// A link is followed: the target is read and replaced, the link kept.
TEST_F(SimulatedCardTest, AStateFileThatIsALinkSavesItsTarget) {
    fs::create_directory(folder / "elsewhere");
    const fs::path target = folder / "elsewhere" / "kept";
    Put(target, "11223344\n");
    fs::create_symlink(target, state);

    // Each pair of hex digits in the file is one byte: "11223344" loads as 0x11, 0x22, 0x33, 0x44.
    EXPECT_EQ(LoadCardCode(state), (CardCode{0x11, 0x22, 0x33, 0x44}));
    SaveSaying(state, true);
    EXPECT_TRUE(fs::is_symlink(state));
    EXPECT_EQ(fs::read_symlink(state), target);
    EXPECT_EQ(Contents(target), WrittenText);
    // Both folders are listed, since a leftover could lie beside the target or beside the link.
    EXPECT_EQ(Names(folder / "elsewhere"), std::vector<std::string>{"kept"});
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"card", "elsewhere"}));
    EXPECT_EQ(LoadCardCode(state), Written);
}

TEST_F(SimulatedCardTest, ALinkToNothingOrToAFifoIsRefused) {
    const fs::path nowhere = folder / "nowhere";
    fs::create_symlink(nowhere, state);
    const std::string refused = SaveSaying(state, false);
    EXPECT_NE(refused.find("'" + state.string() + "' is a symbolic link that leads nowhere"),
              std::string::npos)
        << refused;
    // Asks about the name itself without following it: the refused save must not have created the
    // missing target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));

    fs::remove(state);
    // The FIFO takes the name that led nowhere before, so the same link text now leads to
    // something that exists but is not a regular file.
    ASSERT_EQ(mkfifo(nowhere.c_str(), 0600), 0);
    fs::create_symlink(nowhere, state);
    const Loaded loaded = LoadInChild(state);
    EXPECT_TRUE(loaded.finished) << "the load blocked or crashed";
    EXPECT_EQ(loaded.code, FreshText);
    const std::string again = SaveSaying(state, false);
    // The message names the link's target here, where the dangling link above was named itself.
    EXPECT_NE(again.find("'" + nowhere.string() + "' is a FIFO (named pipe), not a regular file"),
              std::string::npos)
        << again;
    EXPECT_TRUE(fs::is_symlink(state));
    EXPECT_TRUE(fs::is_fifo(nowhere));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"card", "nowhere"}));
}

TEST_F(SimulatedCardTest, AnotherUsersFileIsNotReplaced) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    Put(state, "31323334\n");
    ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
    // Root passes the permission checks, so the refusal has to come from comparing the file's
    // owner, not from a failed open.
    const std::string refused = SaveSaying(state, false);
    EXPECT_NE(refused.find("belongs to another user (uid 65534) and is left as it is"),
              std::string::npos)
        << refused;
    EXPECT_EQ(Contents(state), "31323334\n");
    struct stat info {};
    ASSERT_EQ(stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
}

// The journal's socket, /dev/log, is replaced by one of the test's own in a
// child process with a mount namespace of its own: what reaches it is what
// the journal would get.
TEST(Report, GoesToTheJournalUnderTheHostProgramsName) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0)
            _exit(77);
        const int journal = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        // The socket must be bound before the first Report, since syslog connects to /dev/log when
        // it sends and the line would otherwise not arrive here.
        if (journal < 0 ||
            bind(journal, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(3);
        // A bound, so that a line that never comes fails the test instead of hanging it.
        const timeval bound{10, 0};
        setsockopt(journal, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        std::string received;
        char datagram[1024];
        Report("the card's code is not saved: a test line");
        ssize_t n = recv(journal, datagram, sizeof datagram, 0);
        // A receive that times out returns -1 and adds an empty line, so the parent still finds
        // two lines to split and its checks print what came.
        received.append(datagram, n > 0 ? static_cast<std::size_t>(n) : 0).append("\n");
        // A host program's own settings are kept: its name, not ours.
        openlog("host-program", 0, LOG_LOCAL0);
        Report("another line");
        n = recv(journal, datagram, sizeof datagram, 0);
        received.append(datagram, n > 0 ? static_cast<std::size_t>(n) : 0).append("\n");
        if (write(out[1], received.data(), received.size()) !=
            static_cast<ssize_t>(received.size()))
            _exit(2);
        _exit(0);
    }
    close(out[1]);
    const std::string received = Drain(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The child leaves with 77 before it binds anything, when the namespace or its mounts are
    // refused.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here (needs root and unshare): the journal's socket "
                        "cannot be stood in for";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // <12> is the user facility (8) at warning level (4).
    const std::string first = received.substr(0, received.find('\n'));
    // Starts just past the first newline: a first line of 60 characters puts the second at index
    // 61.
    const std::string second = received.substr(first.size() + 1);
    EXPECT_EQ(first.substr(0, 4), "<12>") << received;
    EXPECT_NE(first.find(" simulated_card_test: simulated reader: the card's code is not saved: "
                         "a test line"),
              std::string::npos)
        << received;
    // Still <12> although openlog asked for LOG_LOCAL0, which would give 128 + 4 = <132>: the
    // facility has to come with the message itself.
    EXPECT_EQ(second.substr(0, 4), "<12>") << received;
    EXPECT_NE(second.find(" host-program: simulated reader: another line"), std::string::npos)
        << received;
}

TEST(CardStatePath, IsTheUsersOwnNeverASharedFolder) {
    const passwd *user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    // Copied at once, because getpwuid returns storage that a later call may overwrite.
    const fs::path ownHome = user->pw_dir;
    // From the strongest setting to the weakest: the named file wins, then an absolute
    // XDG_STATE_HOME, then HOME, and last the home folder in the user database. The relative
    // XDG_STATE_HOME is passed over as if it were not set.
    const struct {
        const char *stateFile, *xdg, *home;
        fs::path expected;
    } cases[] = {
        {"/some/card", "/xdg", "/home/u", "/some/card"},
        {nullptr, "/xdg", "/home/u", "/xdg/simulated-reader/card"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/state/simulated-reader/card"},
        {nullptr, "relative", "/home/u", "/home/u/.local/state/simulated-reader/card"},
        {nullptr, nullptr, nullptr, ownHome / ".local/state/simulated-reader/card"},
    };
    for (const auto &c : cases) {
        Environment environment;
        environment.Set("SIMREADER_STATE_FILE", c.stateFile);
        environment.Set("XDG_STATE_HOME", c.xdg);
        environment.Set("HOME", c.home);
        // The expected path is wrapped because the result is optional; an empty result fails the
        // comparison.
        EXPECT_EQ(CardStatePath(), std::optional<fs::path>(c.expected));
    }
}

} // namespace
} // namespace simulator::statefiletest
