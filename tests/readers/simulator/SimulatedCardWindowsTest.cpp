// The simulated card's state file on Windows: where it lives, another
// user's file and the null device left alone.
#include "StateFileFixture.h"

#include <windows.h>

namespace statefiletest {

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

} // namespace
} // namespace statefiletest
