// readers.conf: its lines, what wins over what, and the files it refuses.
#include "readers/common/ReaderSettingsFile.h"
#if defined(QUORVAINE_TEST_PCSC_SETTINGS)
#include "readers/pcsc/ReaderSettings.h"
#endif

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using readerconf::FileSetting;

namespace {

using Lines = std::vector<std::string>;

// Each setting as NAME=value@line.
Lines Shown(const std::vector<FileSetting> &settings) {
    Lines shown;
    for (const FileSetting &setting : settings) {
        const std::string line = setting.origin.substr(setting.origin.rfind(' ') + 1);
        shown.push_back(setting.name + "=" + setting.value + "@" + line);
    }
    return shown;
}

TEST(ReaderSettingsFileTest, LinesAreReadOrReportedOneByOne) {
    struct Case {
        const char *name;
        std::string text;
        Lines settings;
        Lines reports;
    };
    const Case cases[] = {
        {"plain",
         "PCSCREADER_READER=ACS\nSIMREADER_FAULTS=no-card\n",
         {"PCSCREADER_READER=ACS@1", "SIMREADER_FAULTS=no-card@2"},
         {}},
        {"comments, blank lines, spaces and tabs",
         "# readers\n\n  \t\n  PCSCREADER_CARD_TYPE \t=  2  \n\t# PCSCREADER_READER=x\n",
         {"PCSCREADER_CARD_TYPE=2@4"},
         {}},
        {"byte order mark and CRLF",
         "\xEF\xBB\xBFPCSCREADER_READER=ACS\r\nPCSCREADER_CODE_ADDRESS=16\r\n",
         {"PCSCREADER_READER=ACS@1", "PCSCREADER_CODE_ADDRESS=16@2"},
         {}},
        {"no line end at the end", "PCSCREADER_READER=ACS", {"PCSCREADER_READER=ACS@1"}, {}},
        {"quotes and inner spaces",
         "PCSCREADER_READER=\"Lecteur  \xC3\xA9 2 \"\n",
         {"PCSCREADER_READER=Lecteur  \xC3\xA9 2 @1"},
         {}},
        {"value holding =",
         "SIMREADER_STATE_FILE=/tmp/a=b\n",
         {"SIMREADER_STATE_FILE=/tmp/a=b@1"},
         {}},
        {"a name set again: the later line wins, and says so",
         "PCSCREADER_READER=A\nSIMREADER_FAULTS=no-card\nPCSCREADER_READER=B\n",
         {"SIMREADER_FAULTS=no-card@2", "PCSCREADER_READER=B@3"},
         {"f.conf, line 3: PCSCREADER_READER is set again; this line wins over line 1"}},
        {"# starts a comment only at the start of a line",
         "PCSCREADER_READER=Slot #1 # the left one\n  # SIMREADER_FAULTS=no-card\n",
         {"PCSCREADER_READER=Slot #1 # the left one@1"},
         {}},
        {"a name holding a control character is not echoed",
         "PCSC\x1B[2JREADER=A\n",
         {},
         {"f.conf, line 1: the name holds a control character; the line is ignored"}},
        {"an empty value", "PCSCREADER_READER=\n", {"PCSCREADER_READER=@1"}, {}},
        {"bad lines, the others still apply",
         "PCSCREADER_READER=A\njunk\n=5\nPCSCREADER_RAEDER=B\npcscreader_reader=C\nSIMREADER_"
         "FAULTS=no-card\n",
         {"PCSCREADER_READER=A@1", "SIMREADER_FAULTS=no-card@6"},
         {"f.conf, line 2: not a setting (NAME=value) nor a comment (# ...); the line is ignored",
          "f.conf, line 3: not a setting (NAME=value) nor a comment (# ...); the line is ignored",
          "f.conf, line 4: \"PCSCREADER_RAEDER\" is not a setting of the reader libraries; the "
          "line is ignored",
          "f.conf, line 5: \"pcscreader_reader\" is not a setting of the reader libraries; the "
          "line is ignored"}},
        {"not UTF-8",
         "PCSCREADER_READER=caf\xE9\nPCSCREADER_CARD_TYPE=2\n",
         {"PCSCREADER_CARD_TYPE=2@2"},
         {"f.conf, line 1: not UTF-8 text; the line is ignored"}},
        {"a control character",
         std::string("PCSCREADER_READER=a\0b\n", 22),
         {},
         {"f.conf, line 1: PCSCREADER_READER holds a control character; the line is ignored"}},
        {"a byte order mark past the start",
         "PCSCREADER_CARD_TYPE=2\n\xEF\xBB\xBFPCSCREADER_READER=A\n",
         {"PCSCREADER_CARD_TYPE=2@1"},
         {"f.conf, line 2: \"\xEF\xBB\xBFPCSCREADER_READER\" is not a setting of the reader "
          "libraries; the line is ignored"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lines reports;
        // Problems reach the caller only through this callback, while the settings that hold are
        // returned; a bad line therefore shows in one list and not in the other.
        const auto settings = readerconf::ParseSettingsText(
            c.text, "f.conf", [&](const std::string &line) { reports.push_back(line); });
        EXPECT_EQ(Shown(settings), c.settings);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST(ReaderSettingsFileTest, AFileOfJunkGivesTenLinesThenTheCountOfTheRest) {
    std::string text = "PCSCREADER_READER=A\n";
    for (int i = 0; i < 32000; ++i)
        text += "junk\n";
    text += "SIMREADER_FAULTS=no-card\n";
    Lines reports;
    const auto settings = readerconf::ParseSettingsText(
        text, "f.conf", [&](const std::string &line) { reports.push_back(line); });
    EXPECT_EQ(Shown(settings), (Lines{"PCSCREADER_READER=A@1", "SIMREADER_FAULTS=no-card@32002"}));
    // Ten reports and one count line; the test must stop here if there are fewer, because the
    // checks below index up to 10.
    ASSERT_EQ(reports.size(), 11u);
    EXPECT_EQ(reports[0], "f.conf, line 2: not a setting (NAME=value) nor a comment (# ...); the "
                          "line is ignored");
    EXPECT_EQ(reports[9].rfind("f.conf, line 11: ", 0), 0u) << reports[9];
    // 32000 junk lines less the 10 already reported leave 31990.
    EXPECT_EQ(reports[10], "f.conf: 31990 more lines left out or set again, not shown one by one");

    // Ten exactly: no count line.
    reports.clear();
    // The edge of the limit: the count line comes with the eleventh problem, so ten problems give
    // ten reports and nothing about a rest of zero.
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "junk\n";
    readerconf::ParseSettingsText(ten, "f.conf",
                                  [&](const std::string &line) { reports.push_back(line); });
    EXPECT_EQ(reports.size(), 10u);
}

TEST(ReaderSettingsFileTest, AValueTheReaderRefusesIsReportedAndLeftOut) {
    Lines reports;
    // The last argument is a check on each value: an empty answer accepts it, and other text is
    // the reason for refusing it. The parser puts the file and line before that reason and "the
    // line is ignored" after it, so the check needs to know neither.
    const auto settings = readerconf::ParseSettingsText(
        "SIMREADER_OPEN_RESULT=x\nSIMREADER_FAULTS=no-card\n", "f.conf",
        [&](const std::string &line) { reports.push_back(line); },
        [](std::string_view name, std::string_view value) -> std::string {
            return name == "SIMREADER_OPEN_RESULT"
                       ? "\"" + std::string(value) + "\" is not a number"
                       : "";
        });
    EXPECT_EQ(Shown(settings), Lines{"SIMREADER_FAULTS=no-card@2"});
    EXPECT_EQ(reports, Lines{"f.conf, line 1: \"x\" is not a number; the line is ignored"});
}

TEST(ReaderSettingsFileTest, TheEnvironmentWinsOverTheUsersFileWhichWinsOverTheSystems) {
    struct Case {
        const char *name;
        std::map<std::string, std::string> environment;
        std::vector<FileSetting> user, system;
        const char *value; // null: unset
        // Empty when the value comes from the environment or when there is none; otherwise the
        // file and line it came from.
        std::string origin;
    };
    // The values name their own layer, so a wrong winner shows at once in the failure message.
    const FileSetting userA{"PCSCREADER_READER", "user", "user.conf, line 3"};
    const FileSetting systemA{"PCSCREADER_READER", "system", "system.conf, line 1"};
    const FileSetting userEmpty{"PCSCREADER_READER", "", "user.conf, line 2"};
    const Case cases[] = {
        {"environment over both", {{"PCSCREADER_READER", "env"}}, {userA}, {systemA}, "env", ""},
        {"user over system", {}, {userA}, {systemA}, "user", "user.conf, line 3"},
        {"system alone", {}, {}, {systemA}, "system", "system.conf, line 1"},
        {"an empty variable counts as unset",
         {{"PCSCREADER_READER", ""}},
         {userA},
         {systemA},
         "user",
         "user.conf, line 3"},
        {"so does an empty line of the user's",
         {},
         {userEmpty},
         {systemA},
         "system",
         "system.conf, line 1"},
        {"other names do not count", {{"PCSCREADER_CARD_TYPE", "2"}}, {}, {}, nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup reads the row's map instead of the real environment, so variables set on the
        // machine can't change the result. The file layers are listed strongest first, the user's
        // before the system's.
        const readerconf::LayeredSettings settings(
            [&c](const char *name) -> std::optional<std::string> {
                const auto found = c.environment.find(name);
                // An unset variable is nullopt, while one set to nothing is passed on as an empty
                // string; it is LayeredSettings that must treat both as unset.
                if (found == c.environment.end())
                    return std::nullopt;
                return found->second;
            },
            {c.user, c.system});
        const std::optional<std::string> value = settings.Value("PCSCREADER_READER");
        // A null value is compared as nullopt, because building a std::string from a null pointer
        // is undefined.
        if (c.value == nullptr)
            EXPECT_EQ(value, std::nullopt);
        else
            EXPECT_EQ(value, std::optional<std::string>(c.value));
        EXPECT_EQ(settings.Origin("PCSCREADER_READER"), c.origin);
    }
}

// Gives each test a folder of its own under the system's temporary folder, and gathers in one list
// what reading reports. GoogleTest builds a new fixture for each test, so that list starts empty,
// but within a test it grows with each Read and is never cleared.
class SettingsFileOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture running side by side don't
        // remove each other's files.
        folder = fs::temp_directory_path() /
                 ("readers-conf-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown may have left; a folder that isn't there is
        // no error for remove_all.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<FileSetting> Read(const fs::path &file) {
        return readerconf::ReadSettingsFile(
            file, [this](const std::string &line) { reports.push_back(line); });
    }
    fs::path Write(const std::string &bytes) {
        const fs::path file = folder / "readers.conf";
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before the caller reads it. Binary mode keeps line ends as
        // given, which the test of the size cap relies on.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    fs::path folder;
    Lines reports;
};

TEST_F(SettingsFileOnDisk, AMissingFileIsNoError) {
    EXPECT_TRUE(Read(folder / "readers.conf").empty());
    // Here the parent folder is missing too, which must be as silent as a missing file.
    EXPECT_TRUE(Read(folder / "no-folder" / "readers.conf").empty());
    EXPECT_EQ(reports, Lines{});
}

TEST_F(SettingsFileOnDisk, AFileAtTheCapIsReadAndOneByteMoreIsRefused) {
    const std::string line = "PCSCREADER_READER=A\n";
    // Exactly MaxFileBytes long: the setting takes 20 bytes and the rest is one long comment line,
    // 65516 number signs for a cap of 65536.
    std::string text = line + std::string(readerconf::MaxFileBytes - line.size(), '#');
    EXPECT_EQ(Shown(Read(Write(text))), Lines{"PCSCREADER_READER=A@1"});
    EXPECT_EQ(reports, Lines{});

    // With one byte too many the whole file is dropped, including the valid setting on its first
    // line, rather than cut at the cap.
    const fs::path file = Write(text + "#");
    EXPECT_TRUE(Read(file).empty());
    EXPECT_EQ(
        reports,
        Lines{readerconf::Shown(file) +
              " is larger than 65536 bytes, more than a settings file holds; the file is ignored"});
}

TEST_F(SettingsFileOnDisk, AFolderIsRefused) {
    const fs::path file = folder / "readers.conf";
    // A folder by the file's name exists, so it isn't passed over like a missing file but
    // reported.
    fs::create_directory(file);
    EXPECT_TRUE(Read(file).empty());
    EXPECT_EQ(reports, Lines{readerconf::Shown(file) +
                             " is a folder, not a regular file; the file is ignored"});
}

#if !defined(_WIN32)
TEST_F(SettingsFileOnDisk, AFifoOrADeviceIsRefusedWithoutWaiting) {
    const fs::path fifo = folder / "readers.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(Read(fifo).empty()); // no writer: opening it must not block
    // Reading /dev/zero never reaches an end, so it has to be refused for what it is.
    EXPECT_TRUE(Read("/dev/zero").empty());
    EXPECT_EQ(
        reports,
        (Lines{fifo.string() + " is a FIFO (named pipe), not a regular file; the file is ignored",
               "/dev/zero is a device, not a regular file; the file is ignored"}));
}

TEST(ReaderSettingsFiles, TheUsersThenTheSystems) {
    struct Case {
        const char *xdg; // null: unset
        const char *home;
        Lines files;
    };
    // XDG_CONFIG_HOME counts only as an absolute path: unset, empty or relative, it gives way to
    // .config under HOME. The system's file comes second in each row, which keeps the user's file
    // the stronger one.
    const Case cases[] = {
        {"/x/config", "/h", {"/x/config/quorvaine/readers.conf", "/etc/quorvaine/readers.conf"}},
        {nullptr, "/h", {"/h/.config/quorvaine/readers.conf", "/etc/quorvaine/readers.conf"}},
        {"", "/h", {"/h/.config/quorvaine/readers.conf", "/etc/quorvaine/readers.conf"}},
        {"relative", "/h", {"/h/.config/quorvaine/readers.conf", "/etc/quorvaine/readers.conf"}},
    };
    const char *savedXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied now, because the text getenv points to may change or go away once setenv is called;
    // after that the pointer serves only to tell unset from set.
    const std::string xdgBefore = savedXdg ? savedXdg : "";
    const std::string homeBefore = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "unset");
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        Lines files;
        for (const fs::path &file : readerconf::SettingsFiles())
            files.push_back(file.string());
        EXPECT_EQ(files, c.files);
    }
    // A variable that was unset is unset again rather than left empty, so later tests in this
    // process find it as it was.
    if (savedXdg)
        setenv("XDG_CONFIG_HOME", xdgBefore.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", homeBefore.c_str(), 1);
}
#else
TEST(ReaderSettingsFiles, TheUsersThenTheProgramsFolder) {
    // Set through the wide call, so the accented letters don't depend on the code page of the
    // process.
    _wputenv(L"APPDATA=C:\\Users\\\u00C9l\u00E9onore\\AppData\\Roaming");
    const auto files = readerconf::SettingsFiles();
    // Stops here unless there are two paths, because both are indexed below.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].wstring(),
              L"C:\\Users\\\u00C9l\u00E9onore\\AppData\\Roaming\\Quorvaine\\readers.conf");
    wchar_t program[1024];
    // A null module means the running program itself, so the second file is expected beside the
    // test's own executable.
    GetModuleFileNameW(nullptr, program, 1024);
    EXPECT_EQ(files[1], fs::path(program).parent_path() / L"readers.conf");
}
#endif

// A value longer than a short string holds in place, looked up again before
// it is used: the PC/SC reader asks where a bad value came from, which looks
// the environment up again, before it names the value.
TEST(ReaderSettingsLookup, AValueStaysTheCallersWhateverIsLookedUpAfter) {
    // Also no valid address, since g to j aren't hex digits; the PC/SC part below needs it to be
    // refused.
    const std::string address = "0x1234567890abcdefghij";
    SetVariable("PCSCREADER_CODE_ADDRESS", address);
    SetVariable("PCSCREADER_READER", std::string(40, 'Y'));
    // Kept while the lookups below run and compared only after them, so a value that merely
    // pointed into storage they reuse would show up as changed.
    const std::optional<std::string> value = readerconf::Setting("PCSCREADER_CODE_ADDRESS");
    // An empty origin means the value came from the environment and not from a file.
    EXPECT_EQ(readerconf::SettingOrigin("PCSCREADER_CODE_ADDRESS"), "");
    EXPECT_EQ(readerconf::Setting("PCSCREADER_READER"), std::string(40, 'Y'));
    EXPECT_EQ(readerconf::Setting("PCSCREADER_CODE_ADDRESS"), address);
    EXPECT_EQ(value, address);
#if defined(QUORVAINE_TEST_PCSC_SETTINGS)
    std::string problem;
    // On failure the call returns false and leaves the whole message in problem, with the
    // variable's name and its value as given.
    EXPECT_FALSE(pcsc::ReadSettingsFromEnvironmentAndFiles(problem));
    EXPECT_EQ(problem, "PCSCREADER_CODE_ADDRESS=\"0x1234567890abcdefghij\" is not an address from "
                       "0 to 255 (decimal, or hex after 0x): fix or unset it");

    // A value from the environment was never checked: its escape sequence is
    // shown, not played.
    SetVariable("PCSCREADER_CODE_ADDRESS", "");
    // The address was emptied first, so the card type is now the value refused. It begins with an
    // escape byte, which the message must show as the four characters \x1B.
    SetVariable("PCSCREADER_CARD_TYPE", "\x1B[2J");
    EXPECT_FALSE(pcsc::ReadSettingsFromEnvironmentAndFiles(problem));
    EXPECT_EQ(problem.rfind("PCSCREADER_CARD_TYPE=\"\\x1B[2J\" is not a card type", 0), 0u)
        << problem;
#endif
    // Emptied for the tests that follow in this process, as an empty variable counts as unset.
    SetVariable("PCSCREADER_CODE_ADDRESS", "");
    SetVariable("PCSCREADER_READER", "");
    SetVariable("PCSCREADER_CARD_TYPE", "");
}

} // namespace
