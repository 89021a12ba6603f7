// The simulated card's state file: its parser, where it lives, and that no
// file planted or given in its place is blocked on, read whole or replaced.
#include "SimulatedCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::optional<CardCode> Parse(const std::string &text) {
    return ParseCardState(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

std::string Contents(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> Names(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void SetEnv(const char *name, const char *value) {
#if defined(_WIN32)
    _putenv_s(name, value ? value : ""); // an empty value removes the variable
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Sets variables for one test and puts them back after.
class Environment {
public:
    void Set(const char *name, const char *value) {
        const char *old = std::getenv(name);
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        SetEnv(name, value);
    }
    ~Environment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            SetEnv(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

const CardCode Written{0xA1, 0xB2, 0xC3, 0xD4};
const std::string WrittenText = "A1B2C3D4\n";

class SimulatedCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / (std::string("simulated-card-") + test->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        state = folder / "card";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Saves, and returns what the simulator said.
    std::string SaveSaying(const fs::path &file, bool expected) {
        ::testing::internal::CaptureStderr();
        const bool saved = SaveCardCode(file, Written);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(saved, expected) << said;
        return said;
    }

    fs::path folder;
    fs::path state;
};

TEST(ParseCardState, TakesEightHexDigitsAndOneOptionalLineEndOnly) {
    const struct {
        std::string text;
        std::optional<CardCode> code;
    } cases[] = {
        {"31323334\n", CardCode{'1', '2', '3', '4'}},
        {"0a1B2c3D", CardCode{0x0A, 0x1B, 0x2C, 0x3D}},
        {"FFFFFFFF\n", CardCode{0xFF, 0xFF, 0xFF, 0xFF}},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"3132333", std::nullopt},
        {"313233344", std::nullopt},
        {"31323334\n\n", std::nullopt},
        // As a text editor saves it: CR LF, and a UTF-8 byte order mark.
        {"31323334\r\n", CardCode{'1', '2', '3', '4'}},
        {"31323334\r", CardCode{'1', '2', '3', '4'}},
        {"\xEF\xBB\xBF" "31323334\r\n", CardCode{'1', '2', '3', '4'}},
        {"\xEF\xBB\xBF" "31323334", CardCode{'1', '2', '3', '4'}},
        {"\xEF\xBB" "31323334", std::nullopt},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "31323334", std::nullopt},
        {"31323334\n\r", std::nullopt},
        {"31323334\r\r\n", std::nullopt},
        {"\xEF\xBB\xBF", std::nullopt},
        {" 31323334", std::nullopt},
        {"3132333G\n", std::nullopt},
        {"0x313233\n", std::nullopt},
        {std::string("3132\0" "334\n", 9), std::nullopt},
        {"31323334 ", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Parse(c.text), c.code) << "'" << c.text << "'";
}

TEST_F(SimulatedCardTest, SavesThroughNoOtherFileAndReadsBack) {
    fs::remove_all(folder); // the folder is made on the first save
    SaveSaying(state, true);
    EXPECT_EQ(Contents(state), WrittenText);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
    EXPECT_EQ(LoadCardCode(state), Written);

    const CardCode next{0, 1, 2, 3};
    ASSERT_TRUE(SaveCardCode(state, next));
    EXPECT_EQ(Contents(state), "00010203\n");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
    EXPECT_EQ(LoadCardCode(state), next);
}

TEST_F(SimulatedCardTest, ABadStateFileGivesAFreshCardAndSaysWhy) {
    const std::string big(200, '0');
    const struct {
        std::string contents;
        std::string said;
    } cases[] = {
        {"3132333\n", "corrupt card state in '" + state.string() + "' (expected eight hex digits)"},
        {std::string(64, 'A'), "(expected eight hex digits)"},
        {std::string(65, 'A'), "(more than 64 bytes; expected eight hex digits)"},
        {"31323334\n" + big, "(more than 64 bytes; expected eight hex digits)"},
    };
    for (const auto &c : cases) {
        Put(state, c.contents);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(LoadCardCode(state), FreshCardCode);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("; using a fresh card holding 1234\n"), std::string::npos) << said;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCardCode(folder / "none"), FreshCardCode);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "simulated reader: no card state in '" + (folder / "none").string() +
                  "'; using a fresh card holding 1234\n");
}

// A file far bigger than a card state is neither read nor replaced.
TEST_F(SimulatedCardTest, AHugeFileIsNeitherReadNorReplaced) {
    {
        std::ofstream out(state, std::ios::binary);
        out.seekp(200 * 1000 * 1000 - 1);
        out.put('\n');
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCardCode(state), FreshCardCode);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("corrupt card state in '" + state.string() +
                        "' (more than 64 bytes; expected eight hex digits)"),
              std::string::npos)
        << said;

    const std::string refused = SaveSaying(state, false);
    EXPECT_NE(refused.find("the card's code is not saved: '" + state.string() +
                           "' holds 200000000 bytes, more than a card state, and is left as it "
                           "is; remove it, or point SIMREADER_STATE_FILE at another file"),
              std::string::npos)
        << refused;
    EXPECT_EQ(fs::file_size(state), 200u * 1000 * 1000);
}

// A file made read-only is a write-protected card: the write fails, and the
// file and its mark stay as they are.
TEST_F(SimulatedCardTest, AReadOnlyStateFileIsAWriteProtectedCard) {
    Put(state, "31323334\r\n");
    fs::permissions(state, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::string refused = SaveSaying(state, false);
    EXPECT_NE(refused.find("the card's code is not saved: '" + state.string() +
                           "' is read-only, a write-protected card, and is left as it is; to "
                           "write the card, make it writable ("),
              std::string::npos)
        << refused;
    EXPECT_EQ(Contents(state), "31323334\r\n");
    EXPECT_EQ(fs::status(state).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(LoadCardCode(state), (CardCode{'1', '2', '3', '4'}));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
    fs::permissions(state, fs::perms::owner_write, fs::perm_options::add);
}

bool ValidUtf8(const std::string &text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3
                                                   : (byte >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Under folders named in letters of any script, the card is kept; every line
// is UTF-8, the path as it is and the system's own words with it.
TEST_F(SimulatedCardTest, AnyFolderNameKeepsTheCardAndItsLinesAreUtf8) {
    for (const char8_t *name : {u8"st-H\u00e9l\u00e8ne", u8"\u0141ukasz\u674e"}) {
        const fs::path named = folder / fs::path(name);
        const fs::path file = named / "card";
        SaveSaying(file, true);
        EXPECT_EQ(Contents(file), WrittenText);
        EXPECT_EQ(LoadCardCode(file), Written);

        // A folder that cannot be made, under a plain file.
        Put(named / "blocker", "x");
        const fs::path blocked = named / "blocker" / fs::path(name) / "card";
        const std::string said = SaveSaying(blocked, false);
        const std::u8string path = blocked.parent_path().u8string();
        EXPECT_TRUE(ValidUtf8(said)) << said;
        std::string quoted = "'";
        quoted.append(path.begin(), path.end());
        EXPECT_NE(said.find(quoted), std::string::npos) << said;
#if defined(_WIN32)
        wchar_t reason[512];
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, ERROR_PATH_NOT_FOUND, 0, reason, 512, nullptr);
        ASSERT_GT(length, 0u);
        std::wstring words(reason, length);
        while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                                  words.back() == L' ' || words.back() == L'.'))
            words.pop_back();
        const std::u8string systems = fs::path(words).u8string();
#else
        const std::string errorText = std::strerror(ENOTDIR);
        const std::u8string systems(errorText.begin(), errorText.end());
#endif
        EXPECT_NE(said.find(std::string(systems.begin(), systems.end())), std::string::npos) << said;
    }
}

TEST_F(SimulatedCardTest, AFolderAsTheStateFileIsLeftAlone) {
    fs::create_directory(state);
    Put(state / "inside", "kept");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCardCode(state), FreshCardCode);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is a folder, not a regular file"), std::string::npos) << said;

    const std::string refused = SaveSaying(state, false);
    EXPECT_NE(refused.find("is a folder, not a regular file, and is left as it is"),
              std::string::npos)
        << refused;
    EXPECT_TRUE(fs::is_directory(state));
    EXPECT_EQ(Contents(state / "inside"), "kept");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
}

#if !defined(_WIN32)

// What LoadCardCode gave and said, run in a child process that an alarm ends
// if the load blocks, so that a load that would hang fails the test instead.
struct Loaded {
    bool finished = false;
    std::string code;
    std::string said;
};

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
        alarm(30);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        const CardCode code = LoadCardCode(file);
        if (write(out[1], code.data(), code.size()) != 4)
            _exit(2);
        _exit(0);
    }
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

const std::string FreshText(FreshCardCode.begin(), FreshCardCode.end());

struct Node {
    mode_t mode;
    dev_t device;
};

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
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(info.st_gid, getegid());
        EXPECT_EQ(Contents(state), WrittenText);
    }
    fs::remove(state);
    SaveSaying(state, true);
    struct stat info {};
    ASSERT_EQ(stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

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
    EXPECT_EQ(Names(folder).size(), cases.size()) << "a file was left behind";
    if (geteuid() != 0)
        GTEST_SKIP() << "a character device is made with mknod, which needs root; the FIFO passed";
}

TEST_F(SimulatedCardTest, TheSystemsZeroDeviceIsNotReadWhole) {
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
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"card", "card.new", "victim"}));
}

// A link is followed: the target is read and replaced, the link kept.
TEST_F(SimulatedCardTest, AStateFileThatIsALinkSavesItsTarget) {
    fs::create_directory(folder / "elsewhere");
    const fs::path target = folder / "elsewhere" / "kept";
    Put(target, "11223344\n");
    fs::create_symlink(target, state);

    EXPECT_EQ(LoadCardCode(state), (CardCode{0x11, 0x22, 0x33, 0x44}));
    SaveSaying(state, true);
    EXPECT_TRUE(fs::is_symlink(state));
    EXPECT_EQ(fs::read_symlink(state), target);
    EXPECT_EQ(Contents(target), WrittenText);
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
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));

    fs::remove(state);
    ASSERT_EQ(mkfifo(nowhere.c_str(), 0600), 0);
    fs::create_symlink(nowhere, state);
    const Loaded loaded = LoadInChild(state);
    EXPECT_TRUE(loaded.finished) << "the load blocked or crashed";
    EXPECT_EQ(loaded.code, FreshText);
    const std::string again = SaveSaying(state, false);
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
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here (needs root and unshare): the journal's socket "
                        "cannot be stood in for";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // <12> is the user facility (8) at warning level (4).
    const std::string first = received.substr(0, received.find('\n'));
    const std::string second = received.substr(first.size() + 1);
    EXPECT_EQ(first.substr(0, 4), "<12>") << received;
    EXPECT_NE(first.find(" simulated_card_test: simulated reader: the card's code is not saved: "
                         "a test line"),
              std::string::npos)
        << received;
    EXPECT_EQ(second.substr(0, 4), "<12>") << received;
    EXPECT_NE(second.find(" host-program: simulated reader: another line"), std::string::npos)
        << received;
}

TEST(CardStatePath, IsTheUsersOwnNeverASharedFolder) {
    const passwd *user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    const fs::path ownHome = user->pw_dir;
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
        EXPECT_EQ(CardStatePath(), std::optional<fs::path>(c.expected));
    }
}

#else // Windows

TEST(CardStatePath, IsTheUsersOwnNeverASharedFolder) {
    const struct {
        const char *stateFile, *local, *profile;
        std::optional<fs::path> expected;
    } cases[] = {
        {"C:\\some\\card", "C:\\local", "C:\\users\\u", fs::path("C:\\some\\card")},
        {nullptr, "C:\\local", "C:\\users\\u", fs::path("C:\\local") / "simulated-reader" / "card"},
        {nullptr, nullptr, "C:\\users\\u",
         fs::path("C:\\users\\u") / "AppData" / "Local" / "simulated-reader" / "card"},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto &c : cases) {
        Environment environment;
        environment.Set("SIMREADER_STATE_FILE", c.stateFile);
        environment.Set("LOCALAPPDATA", c.local);
        environment.Set("USERPROFILE", c.profile);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(CardStatePath(), c.expected);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), c.expected.has_value()) << said;
    }
}

// A state file of another user's, given away from outside Wine (which needs
// root there); Wine reports its owner as the anonymous logon, S-1-5-7.
TEST_F(SimulatedCardTest, AnotherUsersFileIsNotReplaced) {
    const char *foreign = std::getenv("FOREIGN_STATE_FILE");
    if (foreign == nullptr || !fs::exists(foreign))
        GTEST_SKIP() << "no file of another user's was made (giving one away needs root)";
    const std::string refused = SaveSaying(foreign, false);
    EXPECT_NE(refused.find("' belongs to another user (SID S-1-"), std::string::npos) << refused;
    EXPECT_NE(refused.find(") and is left as it is; remove it, or point SIMREADER_STATE_FILE at "
                           "another file"),
              std::string::npos)
        << refused;
    EXPECT_EQ(Contents(foreign), "31323334\n");
}

// The system's null device is never read nor replaced.
TEST_F(SimulatedCardTest, TheNullDeviceIsNeverReadNorReplaced) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCardCode("NUL"), FreshCardCode);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("'NUL' is a device, not a regular file"), std::string::npos) << said;
    const std::string refused = SaveSaying("NUL", false);
    EXPECT_NE(refused.find("'NUL' is a device, not a regular file, and is left as it is"),
              std::string::npos)
        << refused;
}

#endif

} // namespace
