// A small file read whole, and each refusal with what it says.
#include "os/SmallFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include "os/SystemText.h"

#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using Outcome = os::SmallFile::Outcome;

namespace {

class SmallFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("os-small-file-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path Put(const char *name, const std::string &bytes) {
        const fs::path file = folder / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path folder;
};

TEST_F(SmallFileTest, AFileUpToTheBoundIsReadWholeAndOneByteMoreIsRefused) {
    const std::string bytes("1234\0\r\n\xFF", 8);
    const os::SmallFile read = os::ReadSmallFile(Put("exact", bytes), bytes.size());
    EXPECT_EQ(read.outcome, Outcome::Read);
    EXPECT_EQ(read.bytes, bytes);

    const os::SmallFile empty = os::ReadSmallFile(Put("empty", ""), 8);
    EXPECT_EQ(empty.outcome, Outcome::Read);
    EXPECT_EQ(empty.bytes, "");

    const os::SmallFile over = os::ReadSmallFile(Put("over", bytes + "x"), bytes.size());
    EXPECT_EQ(over.outcome, Outcome::TooLarge);
    EXPECT_EQ(over.bytes, "");
}

TEST_F(SmallFileTest, NothingThereIsMissingNotAnError) {
    Put("plain", "x");
    for (const fs::path &file :
         {folder / "absent", folder / "no-folder" / "absent", folder / "plain" / "absent"}) {
        const os::SmallFile read = os::ReadSmallFile(file, 64);
        EXPECT_EQ(read.outcome, Outcome::Missing) << file;
        EXPECT_EQ(read.why, "") << file;
    }
}

TEST_F(SmallFileTest, WhatIsNotARegularFileIsRefusedAsWhatItIs) {
    struct Case {
        fs::path file;
        os::FileKind kind;
    };
    std::vector<Case> cases = {{folder, os::FileKind::Folder}};
#if defined(_WIN32)
    cases.push_back({"NUL", os::FileKind::Device});
#else
    cases.push_back({"/dev/null", os::FileKind::CharacterDevice});
    // With no writer, a blocking open would wait for ever: the test's time
    // limit is what catches that.
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    cases.push_back({fifo, os::FileKind::Fifo});
#endif
    for (const Case &c : cases) {
        const os::SmallFile read = os::ReadSmallFile(c.file, 64);
        EXPECT_EQ(read.outcome, Outcome::NotRegular) << c.file;
        EXPECT_EQ(read.kind, c.kind) << c.file << ": " << os::KindWords(read.kind);
        EXPECT_EQ(read.bytes, "") << c.file;
    }
}

TEST_F(SmallFileTest, AFileThatCannotBeOpenedSaysWhyInTheSystemsWords) {
#if defined(_WIN32)
    // Held open by another, who shares it with no one.
    const fs::path file = Put("held", "12345678\n");
    const HANDLE held =
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    const os::SmallFile read = os::ReadSmallFile(file, 64);
    CloseHandle(held);
    EXPECT_EQ(read.why, os::SystemText(ERROR_SHARING_VIOLATION));
#else
    // A name longer than any the system takes: refused whoever runs the test.
    const os::SmallFile read = os::ReadSmallFile(folder / std::string(4000, 'n'), 64);
    EXPECT_EQ(read.why, std::strerror(ENAMETOOLONG));
#endif
    EXPECT_EQ(read.outcome, Outcome::Unreadable);
    EXPECT_FALSE(read.why.empty());
    EXPECT_EQ(read.bytes, "");
}

#if defined(__linux__)
// A file whose size says nothing of what it holds (every file of /proc says
// 0): the bound holds by what is read.
TEST(SmallFile, TheBoundHoldsWhateverTheSizeSaid) {
    EXPECT_EQ(os::ReadSmallFile("/proc/self/status", 64).outcome, Outcome::TooLarge);
    const os::SmallFile whole = os::ReadSmallFile("/proc/self/status", 64 * 1024);
    EXPECT_EQ(whole.outcome, Outcome::Read);
    EXPECT_EQ(whole.bytes.rfind("Name:", 0), 0u) << whole.bytes.substr(0, 80);
}
#endif

} // namespace
