// Loads the built simulated reader the way the tool does, by bare name, and
// runs the card operations through it.
#include "card/CardAccess.h"
#include "card/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The settings the simulated reader reads, changed between its calls.
void SetEnv(const char *name, const std::string &value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnv(const char *name) {
#if defined(_WIN32)
    _putenv_s(name, ""); // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

class CardLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a fresh card.
        std::filesystem::remove(std::getenv("SIMREADER_STATE_FILE"));
        UnsetEnv("SIMREADER_FAULTS");
        UnsetEnv("SIMREADER_OPEN_RESULT");
        ASSERT_TRUE(card.Library.Load());
        card.Library.Bind();
        card.OnFailure = [this](const std::string &report) { reports.push_back(report); };
    }

    TCardAccess card;
    std::vector<std::string> reports;
};

TEST_F(CardLoadingTest, BindsAllFiveEntriesByName) {
    EXPECT_NE(card.Library.LibraryHandle, nullptr);
    EXPECT_NE(card.Library.AC_Open, nullptr);
    EXPECT_NE(card.Library.AC_StartSession, nullptr);
    EXPECT_NE(card.Library.AC_Close, nullptr);
    EXPECT_NE(card.Library.AC_EndSession, nullptr);
    EXPECT_NE(card.Library.AC_ExchangeAPDU, nullptr);
}

TEST_F(CardLoadingTest, AnEntryTheLibraryLacksIsNullWithTheSystemsReason) {
    EXPECT_EQ(dynlib::Find(card.Library.LibraryHandle, "AC_Format"), nullptr);
    EXPECT_STRNE(dynlib::LastError(), "");
    EXPECT_NE(dynlib::Find(card.Library.LibraryHandle, "AC_Open"), nullptr);
    EXPECT_STREQ(dynlib::LastError(), "");
}

TEST_F(CardLoadingTest, ReadsWritesAndReadsBackThroughTheLibrary) {
    card.OpenReader();
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "1234");

    card.WriteCode("5678");
    EXPECT_EQ(card.ReadCode(), "5678");
    card.WriteCode("AB");
    EXPECT_EQ(card.ReadCode(), "AB");
    card.CloseReader();
    EXPECT_TRUE(reports.empty());

    // The card keeps its code for the next run.
    TCardAccess next;
    ASSERT_TRUE(next.Library.Load());
    next.Library.Bind();
    next.OpenReader();
    next.StartSession();
    EXPECT_EQ(next.ReadCode(), "AB");
}

TEST_F(CardLoadingTest, AnOpenResultOf300GivesTheHandle44ThatTheLibraryAccepts) {
    SetEnv("SIMREADER_OPEN_RESULT", "300");
    card.OpenReader();
    EXPECT_EQ(card.Library.ReaderHandle, 44);
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "1234");
    EXPECT_TRUE(reports.empty());
}

TEST_F(CardLoadingTest, InjectedFaultsGiveTheirReports) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"no-reader", {"Lecteur non pr\xE9sent", "Probleme", "Carte non pr\xE9sente"}},
        {"no-session", {"Probleme", "Carte non pr\xE9sente"}},
        {"no-card", {"Carte non pr\xE9sente"}},
        {"no-session,no-card", {"Probleme", "Carte non pr\xE9sente"}},
    };
    for (const auto &[faults, expected] : cases) {
        SetEnv("SIMREADER_FAULTS", faults);
        reports.clear();
        card.OpenReader();
        card.StartSession();
        EXPECT_EQ(card.ReadCode(), "") << faults;
        EXPECT_EQ(reports, expected) << faults;
        card.CloseReader();
    }
}

TEST_F(CardLoadingTest, AWriteThatCannotBeSavedFailsAndTheCardKeepsItsCode) {
    // The state file's folder is a plain file, so nothing can be saved there.
    const std::filesystem::path blocker =
        std::filesystem::path(std::getenv("SIMREADER_STATE_FILE")).concat(".blocker");
    { std::ofstream(blocker) << "x"; }
    const std::string saved = std::getenv("SIMREADER_STATE_FILE");
    SetEnv("SIMREADER_STATE_FILE", (blocker / "card").string());

    card.OpenReader();
    card.StartSession();
    card.WriteCode("5678");
    EXPECT_EQ(card.ReadCode(), "1234");
    EXPECT_EQ(reports, std::vector<std::string>{"Carte non pr\xE9sente"});

    SetEnv("SIMREADER_STATE_FILE", saved);
    std::filesystem::remove(blocker);
}

#if defined(_WIN32)
// With no folder of the user's own, the reader still opens and reads a card
// held in memory; a write fails with a line saying what to set, and nothing
// goes to a shared folder.
TEST_F(CardLoadingTest, WithNoFolderOfTheUsersOwnWritesFailAndSayWhatToSet) {
    const std::string stateFile = std::getenv("SIMREADER_STATE_FILE");
    const char *local = std::getenv("LOCALAPPDATA");
    const char *profile = std::getenv("USERPROFILE");
    const std::string savedLocal = local ? local : "", savedProfile = profile ? profile : "";
    UnsetEnv("SIMREADER_STATE_FILE");
    UnsetEnv("LOCALAPPDATA");
    UnsetEnv("USERPROFILE");

    ::testing::internal::CaptureStderr();
    card.OpenReader();
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "1234");
    card.WriteCode("5678");
    EXPECT_EQ(card.ReadCode(), "1234");
    const std::string said = ::testing::internal::GetCapturedStderr();
    card.CloseReader();
    SetEnv("SIMREADER_STATE_FILE", stateFile);
    SetEnv("LOCALAPPDATA", savedLocal);
    SetEnv("USERPROFILE", savedProfile);

    EXPECT_EQ(reports, std::vector<std::string>{"Carte non pr\xE9sente"});
    EXPECT_NE(said.find("simulated reader: no folder of the user's own to keep the card in"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("simulated reader: the card's code is not saved: no folder of the "
                        "user's own to keep it in; set SIMREADER_STATE_FILE\n"),
              std::string::npos)
        << said;
}
#endif

// A setting in UTF-8, wide on Windows, as a user's own environment holds it.
void SetEnvUtf8(const char *name, const std::u8string &value) {
#if defined(_WIN32)
    const std::wstring wideName = std::filesystem::path(name).wstring();
    _wputenv_s(wideName.c_str(), std::filesystem::path(value).wstring().c_str());
#else
    SetEnv(name, std::string(value.begin(), value.end()));
#endif
}

// Under folders named in letters of any script, whether the state file is
// set or comes from the user's folder, the card keeps its code from one run
// of the reader to the next.
TEST_F(CardLoadingTest, KeepsTheCardUnderAFolderNamedInAnyLetters) {
    namespace fs = std::filesystem;
    const std::string stateFile = std::getenv("SIMREADER_STATE_FILE");
    const fs::path base = fs::path(stateFile).parent_path();
#if defined(_WIN32)
    const char *userFolder = "LOCALAPPDATA";
#else
    const char *userFolder = "XDG_STATE_HOME";
#endif
    const char *before = std::getenv(userFolder);
    const std::string savedUserFolder = before ? before : "";
    for (const char8_t *name : {u8"st-H\u00e9l\u00e8ne", u8"\u0141ukasz\u674e"}) {
        const fs::path named = base / fs::path(name);
        const struct {
            const char *variable;
            fs::path value, file;
        } settings[] = {
            {"SIMREADER_STATE_FILE", named / "card", named / "card"},
            {userFolder, named, named / "simulated-reader" / "card"},
        };
        for (const auto &setting : settings) {
            SCOPED_TRACE(setting.variable);
            fs::remove_all(named);
            UnsetEnv("SIMREADER_STATE_FILE");
            SetEnvUtf8(setting.variable, setting.value.u8string());
            reports.clear();
            card.OpenReader();
            card.StartSession();
            EXPECT_EQ(card.ReadCode(), "1234");
            card.WriteCode("5678");
            card.CloseReader();
            EXPECT_TRUE(reports.empty());
            std::ifstream written(setting.file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "35363738\n");

            TCardAccess next;
            ASSERT_TRUE(next.Library.Load());
            next.Library.Bind();
            next.OpenReader();
            next.StartSession();
            EXPECT_EQ(next.ReadCode(), "5678");
            next.CloseReader();
        }
        fs::remove_all(named);
    }
    SetEnv("SIMREADER_STATE_FILE", stateFile);
    if (savedUserFolder.empty())
        UnsetEnv(userFolder);
    else
        SetEnv(userFolder, savedUserFolder);
}

TEST_F(CardLoadingTest, ABadStateFileGivesAMessageAndAFreshCard) {
    const std::string file = std::getenv("SIMREADER_STATE_FILE");
    for (const std::string contents : {"", "garbage\n", "3132333\n", "313233343\n", "3132333G\n",
                                       "31323334\nextra"}) {
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << contents; }
        card.OpenReader();
        card.StartSession();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(card.ReadCode(), "1234") << "state file holding \"" << contents << "\"";
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(file), std::string::npos) << message;
        // Said once while the reader is open, not at every read.
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(card.ReadCode(), "1234");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    // A folder where the file should be is never read.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    card.OpenReader();
    card.StartSession();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(card.ReadCode(), "1234");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("is a folder, not a regular file"),
              std::string::npos);
    std::filesystem::remove(file);
}

// The card is one object whoever uses it: a write by another program (here,
// straight into the state file) shows at the next read of a reader that is
// open, and a write then replaces it.
TEST_F(CardLoadingTest, AnOpenReaderSeesWhatAnotherProgramWrote) {
    const std::string file = std::getenv("SIMREADER_STATE_FILE");
    card.OpenReader();
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "1234");
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << "42424242\n"; }
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "BBBB");
    card.WriteCode("AAAA");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "41414141\n");
    EXPECT_TRUE(reports.empty());
    card.CloseReader();
}

} // namespace
