// The simulated card's state file on Windows: where it lives, another
// user's file and the null device left alone, and a write while another
// program reads the card.
#include "StateFileFixture.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace simulator::statefiletest {

void WordsForAFolderUnderAFile(std::u8string &systems) {
    wchar_t reason[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ERROR_PATH_NOT_FOUND, 0, reason, 512, nullptr);
    ASSERT_GT(length, 0u);
    std::wstring words(reason, length);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                              words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    systems = fs::path(words).u8string();
}

namespace {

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

// Another program reading the card holds its file open for a moment, and
// Wine refuses to replace a file anyone has open: a write at that moment
// waits for the reader instead of failing. A thread reads the card every
// millisecond, as a busy program would, while the writes go on; every write
// and every read succeeds.
TEST_F(SimulatedCardTest, WritesGoThroughWhileAnotherReadsTheCard) {
    const CardCode other{0x01, 0x02, 0x03, 0x04};
    Put(state, WrittenText);
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> wrongReads{0};
    std::thread reader([&] {
        while (writing) {
            std::string problem;
            const CardCode code = LoadCardCode(state, problem);
            if (!problem.empty() || (code != Written && code != other))
                ++wrongReads;
            ++reads;
            Sleep(1);
        }
    });
    constexpr int writes = 300;
    int failedWrites = 0;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < writes; ++i)
        failedWrites += SaveCardCode(state, i % 2 ? Written : other) ? 0 : 1;
    writing = false;
    reader.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failedWrites, 0) << "of " << writes << "; " << said;
    EXPECT_EQ(wrongReads, 0) << "of " << reads;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(Contents(state), WrittenText);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
}

// A card held open without delete sharing all along cannot be replaced, on
// Windows as under Wine: the write fails once the wait for it is over, the
// card is as it was and the temporary file is gone.
TEST_F(SimulatedCardTest, ACardHeldOpenFailsTheWriteAfterAWaitAndLeavesNothingBehind) {
    Put(state, "31323334\n");
    const HANDLE held = CreateFileW(state.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string refused = SaveSaying(state, false);
    CloseHandle(held);
    EXPECT_NE(refused.find("the card's code is not saved: cannot replace '" + state.string() + "': "),
              std::string::npos)
        << refused;
    EXPECT_EQ(Contents(state), "31323334\n");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
}

} // namespace
} // namespace simulator::statefiletest
