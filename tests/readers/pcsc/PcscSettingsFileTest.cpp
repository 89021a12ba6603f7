// A program started with none of the reader's variables (as from the desktop
// menu), two readers plugged in, and the reader named in the user's
// ~/.config/quorvaine/readers.conf: quorvaine-cli, through the PC/SC reader
// library, reads and writes the card in that reader and leaves the other alone.
#include "PcscTestBed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string ReadFile(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PcscSettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bed.StartService();
        bed.InsertCard(0, "1111");
        bed.InsertCard(1, "2222");
        home = bed.Folder() / "home";
        fs::create_directories(home / ".config" / "quorvaine");
    }

    void WriteSettings(const std::string &text) {
        std::ofstream(home / ".config" / "quorvaine" / "readers.conf", std::ios::binary) << text;
    }

    // Runs the program with only what a desktop session would give it: a
    // home, the way to this test's pcscd, and where the PC/SC library is
    // (an installed tool finds it by itself); plus `extra`.
    Outcome Run(const std::vector<std::string> &arguments,
                const std::map<std::string, std::string> &extra = {}) {
        std::map<std::string, std::string> environment = {
            {"HOME", home.string()},
            {"PATH", "/usr/bin:/bin"},
            {"PCSCLITE_CSOCK_NAME", std::getenv("PCSCLITE_CSOCK_NAME")},
            {"LD_LIBRARY_PATH", PCSC_READER_FOLDER},
        };
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char *value = std::getenv(name))
                environment[name] = value;
        for (const auto &[name, value] : extra)
            environment[name] = value;
        std::vector<std::string> entries;
        for (const auto &[name, value] : environment)
            entries.push_back(name + "=" + value);
        std::vector<char *> envp, argv{const_cast<char *>(CLI_PROGRAM)};
        for (std::string &entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = arguments;
        for (std::string &argument : args)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        const fs::path out = bed.Folder() / "cli.out", err = bed.Folder() / "cli.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        const int spawned =
            posix_spawn(&pid, CLI_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (spawned != 0) {
            outcome.err = "cannot start " + std::string(CLI_PROGRAM);
            return outcome;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadFile(out);
        outcome.err = ReadFile(err);
        return outcome;
    }

    PcscTestBed bed;
    fs::path home;
};

TEST_F(PcscSettingsFileTest, TheReaderNamedInTheUsersFileIsTheOneUsed) {
    // Without the file: the first reader listed.
    Outcome first = Run({"read"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "1111\n");

    WriteSettings("# the second slot\nPCSCREADER_READER=" + PcscTestBed::ReaderName(1) + "\n");
    bed.Card(0).Commands();
    bed.Card(1).Commands();
    Outcome read = Run({"read"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "2222\n");
    EXPECT_EQ(read.err, "");

    Outcome write = Run({"write", "9876"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(bed.Card(1).Peek(0, 4), "9876");
    EXPECT_EQ(bed.Card(0).Peek(0, 4), "1111");
    EXPECT_EQ(bed.Card(0).Commands(), std::vector<std::string>{})
        << "the other reader's card was used";
}

TEST_F(PcscSettingsFileTest, TheEnvironmentWinsAndABadValueNamesItsLine) {
    WriteSettings("PCSCREADER_READER=" + PcscTestBed::ReaderName(1) + "\n");
    Outcome read = Run({"read"}, {{"PCSCREADER_READER", PcscTestBed::ReaderName(0)}});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "1111\n");

    // A mistyped address must not send the write elsewhere: no reader at all.
    WriteSettings("PCSCREADER_READER=" + PcscTestBed::ReaderName(1) +
                  "\nPCSCREADER_CODE_ADDRESS=0x1G\n");
    Outcome bad = Run({"write", "5555"});
    EXPECT_EQ(bad.status, 4) << bad.err;
    const std::string file = (home / ".config" / "quorvaine" / "readers.conf").string();
    EXPECT_NE(bad.err.find("pcsc reader: PCSCREADER_CODE_ADDRESS=\"0x1G\" (" + file +
                           ", line 2) is not an address"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bed.Card(1).Peek(0, 4), "2222");
}

} // namespace
