// The journal's file: one run at a time, lines appended whole, a torn end cut.
#include "JournalFile.h"

#include "os/Utf8Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class JournalFileTest : public ::testing::Test {
  protected:
    // The folder is cleared before the test as well as after it, because a run that was cut short
    // leaves its file behind and the tests expect a new journal to be empty.
    void SetUp() override {
        folder = fs::temp_directory_path() / "journal-file-test";
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The accented name checks that Open takes its path as UTF-8 text.
        path = os::Utf8OfPath(folder / "run \xC3\xA9t\xC3\xA9.csv");
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    std::string path;
};

TEST_F(JournalFileTest, OneRunAtATimeUntilTheFirstEnds) {
    std::string why;
    {
        // Nothing closes this journal by hand: leaving the block destroys it, and that is what
        // frees the path for the third Open.
        cli::JournalFile first;
        ASSERT_EQ(first.Open(path, why), cli::JournalFile::Opening::Opened) << why;
        cli::JournalFile second;
        EXPECT_EQ(second.Open(path, why), cli::JournalFile::Opening::InUse);
    }
    cli::JournalFile after;
    EXPECT_EQ(after.Open(path, why), cli::JournalFile::Opening::Opened) << why;
}

TEST_F(JournalFileTest, LinesAreAppendedAfterWhatIsKeptOfATornEnd) {
    std::string why, text;
    cli::JournalFile journal;
    ASSERT_EQ(journal.Open(path, why), cli::JournalFile::Opening::Opened) << why;
    ASSERT_TRUE(journal.ReadAll(text, why)) << why;
    EXPECT_EQ(text, "");
    ASSERT_TRUE(journal.Append("one\r\ntwo, to", why)) << why;
    // The first line, "one" with its CR LF, is 5 bytes long, so this cuts exactly the unfinished
    // "two, to". The next Append has to land at byte 5, the new end.
    ASSERT_TRUE(journal.Truncate(5, why)) << why;
    ASSERT_TRUE(journal.Append("two\r\n", why)) << why;
    ASSERT_TRUE(journal.ReadAll(text, why)) << why;
    EXPECT_EQ(text, "one\r\ntwo\r\n");
}

TEST_F(JournalFileTest, AJournalThatCannotBeOpenedSaysWhy) {
    std::string why;
    cli::JournalFile inAFolder;
    // Open does not create the missing parent folder, and a failure is told apart from a journal
    // in use.
    EXPECT_EQ(inAFolder.Open(os::Utf8OfPath(folder / "missing" / "run.csv"), why),
              cli::JournalFile::Opening::Failed);
    EXPECT_NE(why.find("cannot open it"), std::string::npos) << why;
}

} // namespace
