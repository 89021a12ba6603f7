// The PC/SC reader library on Windows against a real PC/SC stack: loaded as
// the tool loads it (by bare name, through TCardAccess, from this program's
// folder), over Wine 10's own winscard.dll, which reaches the test bed's
// pcscd with its virtual reader and virtual memory cards (TestBedClient.h).
// The cases of the Linux tests (PcscReaderTest.cpp) where a Windows user
// meets them too, with the lines a Windows user sees.
#include "TestBedClient.h"
#include "WindowsTestSupport.h"

#include "card/CardAccess.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winscard.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string ReaderMissing = CardTexts::ReaderMissing;
const std::string SessionFailed = CardTexts::SessionFailed;
const std::string CardMissing = CardTexts::CardMissing;

using Reports = std::vector<std::string>;

constexpr DWORD NoService = 0x8010001D;   // SCARD_E_NO_SERVICE
constexpr DWORD NoSmartcard = 0x8010000C; // SCARD_E_NO_SMARTCARD

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class PcscWine10Test : public testing::Test {
  protected:
    void SetUp() override {
        for (const char *setting :
             {"PCSCREADER_READER", "PCSCREADER_CODE_ADDRESS", "PCSCREADER_COMMAND_SET",
              "PCSCREADER_CARD_TYPE", "PCSCREADER_TIMEOUT_MS"})
            _putenv_s(setting, "");
        ASSERT_TRUE(card.Library.Load())
            << ReaderLibraryName << " did not load beside the test program (error "
            << GetLastError() << ")";
        card.Library.Bind();
        ASSERT_NE(card.Library.AC_Open, nullptr);
        // Wine's own winscard.dll, not a stand-in of ours.
        char path[MAX_PATH] = "";
        const HMODULE winscard = GetModuleHandleA("winscard.dll");
        ASSERT_NE(winscard, nullptr) << "the library did not bring in winscard.dll";
        GetModuleFileNameA(winscard, path, sizeof path);
        ASSERT_STRCASEEQ(path, "C:\\windows\\system32\\winscard.dll");
        card.OnFailure = [this](const std::string &report) { reports.push_back(report); };
        stderrFile_ = TempFolder() + "pcsc-wine10-stderr.txt";
    }

    void TearDown() override {
        card.CloseReader();
        DeleteFileA(stderrFile_.c_str());
        if (!settingsFolder_.empty()) {
            DeleteFileA((settingsFolder_ + "\\readers.conf").c_str());
            RemoveDirectoryA(settingsFolder_.c_str());
        }
    }

    // The user's %APPDATA%\Quorvaine\readers.conf, as a text editor saves it.
    void WriteUserSettings(const std::string &text) {
        char appData[MAX_PATH];
        const DWORD length = GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
        ASSERT_TRUE(length > 0 && length < sizeof appData);
        settingsFolder_ = std::string(appData) + "\\Quorvaine";
        CreateDirectoryA(settingsFolder_.c_str(), nullptr);
        std::ofstream settings(settingsFolder_ + "\\readers.conf", std::ios::binary);
        settings << text;
        ASSERT_TRUE(settings.good());
    }

    // The tool's "Lire": a new session, then the read.
    std::string Lire() {
        card.StartSession();
        return card.ReadCode();
    }

    std::string reader0() { return bed.ReaderName(0); }

    TestBedClient bed;
    TCardAccess card;
    Reports reports;
    std::string stderrFile_;
    std::string settingsFolder_;
};

TEST_F(PcscWine10Test, ReadsTheCodeAndWritesItBackThroughTheTool) {
    bed.StartPcscd();
    bed.InsertCard(0, "1234");
    StderrToFile capture(stderrFile_);
    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");
    card.WriteCode("5678");
    EXPECT_EQ(bed.Peek(0, 0, 4), "5678");
    EXPECT_EQ(Lire(), "5678");
    // A short code goes with its zero and what SendData held after it.
    card.WriteCode("AB");
    EXPECT_EQ(bed.Peek(0, 0, 4), std::string("AB\0"
                                             "8",
                                             4));
    EXPECT_EQ(Lire(), "AB");
    EXPECT_EQ(reports, Reports{});
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(bed.Commands(0),
              (std::vector<std::string>{"FFB0000004", "FFD600000435363738", "FFB0000004",
                                        "FFD600000441420038", "FFB0000004"}));
}

TEST_F(PcscWine10Test, EndingTheSessionLeavesTheCardPoweredAsItIs) {
    bed.StartPcscd();
    bed.InsertCard(0, "1234");
    // Another program holds the card too, so pcscd keeps it powered on its
    // own; a reset or power-off from us would show in the card's log.
    bed.HoldCard(0);
    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");
    bed.Commands(0);
    card.CloseReader();
    EXPECT_EQ(bed.Commands(0), std::vector<std::string>{});
    EXPECT_EQ(bed.Peek(0, 0, 4), "1234");
    EXPECT_EQ(reports, Reports{});
    bed.ReleaseCard();
}

TEST_F(PcscWine10Test, ACardTakenOutBeforeTheWriteFailsItAndReadsAgainOncePutBack) {
    bed.StartPcscd();
    bed.InsertCard(0, "1234");
    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");

    bed.RemoveCard(0);
    std::string message;
    {
        StderrToFile capture(stderrFile_);
        card.WriteCode("5678");
        message = capture.Text();
    }
    EXPECT_EQ(reports, Reports{CardMissing});
    EXPECT_TRUE(Contains(message, "pcsc reader: UPDATE BINARY did not reach the card in reader \"" +
                                      reader0() + "\": the card was taken out"))
        << message;

    bed.ReinsertCard(0);
    reports.clear();
    EXPECT_EQ(Lire(), "1234");
    card.WriteCode("5678");
    EXPECT_EQ(bed.Peek(0, 0, 4), "5678");
    EXPECT_EQ(reports, Reports{});
}

TEST_F(PcscWine10Test, AnEmptyReaderFailsTheSessionAndTheRead) {
    bed.StartPcscd();
    card.OpenReader();
    std::string message;
    {
        StderrToFile capture(stderrFile_);
        EXPECT_EQ(Lire(), "");
        message = capture.Text();
    }
    EXPECT_EQ(reports, (Reports{SessionFailed, CardMissing}));
    EXPECT_EQ(message, "pcsc reader: no card in reader \"" + reader0() + "\": insert a card [" +
                           ResultText(NoSmartcard) +
                           "]\n"
                           "pcsc reader: no card session in reader \"" +
                           reader0() + "\": start a session first\n");
}

// The lines say what to do in Windows' terms, on standard error and on the
// debugger's output alike.
TEST_F(PcscWine10Test, OpeningSaysWhetherTheServiceOrTheReaderIsMissing) {
    std::string message;
    {
        DebugOutputSeen debugger;
        StderrToFile capture(stderrFile_);
        card.OpenReader();
        message = capture.Text();
        const std::string line =
            "pcsc reader: Smart Card service not running: plug in a card reader, which starts "
            "it, or start it in Services (\"Smart Card\") [" +
            ResultText(NoService) + "]\n";
        EXPECT_EQ(message, line);
        EXPECT_EQ(DebugOutputSeen::Texts(), std::vector<std::string>{line});
    }
    EXPECT_EQ(reports, Reports{ReaderMissing});

    bed.StartPcscd(TestBedClient::Readers::None);
    reports.clear();
    {
        StderrToFile capture(stderrFile_);
        card.OpenReader();
        message = capture.Text();
    }
    EXPECT_EQ(reports, Reports{ReaderMissing});
    EXPECT_TRUE(Contains(message, "pcsc reader: no reader: plug in a card reader")) << message;
}

TEST_F(PcscWine10Test, AStoppedServiceFailsTheReadAndARestartedOneIsFoundAtTheNextSession) {
    bed.StartPcscd();
    bed.InsertCard(0, "1234");
    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");

    bed.StopPcscd();
    std::string message;
    {
        StderrToFile capture(stderrFile_);
        card.ReadCode();
        message = capture.Text();
    }
    EXPECT_EQ(reports, Reports{CardMissing});
    EXPECT_TRUE(Contains(message, "Smart Card service not running")) << message;

    // The card goes back to the new pcscd's reader by itself.
    bed.StartPcscd();
    bed.WaitForCard(0, true);
    reports.clear();
    EXPECT_EQ(Lire(), "1234");
    EXPECT_EQ(reports, Reports{});
}

// Reset by another program, or taken out and put back, between the read and
// the write: one reconnection and the same command once more.
TEST_F(PcscWine10Test, ACardResetOrPutBackMeanwhileIsReconnectedAndSentTheWriteOnceMore) {
    bed.StartPcscd();
    bed.InsertCard(0, "1234");
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "put back");
        bed.Poke(0, 0, "1234");
        card.OpenReader();
        ASSERT_EQ(Lire(), "1234");
        if (reset) {
            bed.ResetCard(0);
        } else {
            bed.RemoveCard(0);
            bed.ReinsertCard(0);
        }
        bed.Commands(0);
        StderrToFile capture(stderrFile_);
        card.WriteCode("5678");
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(bed.Peek(0, 0, 4), "5678");
        EXPECT_EQ(reports, Reports{});
        EXPECT_EQ(bed.Commands(0), std::vector<std::string>{"FFD600000435363738"});
        card.CloseReader();
    }
}

// A card that takes the read and never answers: the read fails within
// PCSCREADER_TIMEOUT_MS with its line, and once the card answers, late, the
// next "Lire" reads it.
TEST_F(PcscWine10Test, ACardThatNeverAnswersFailsTheReadWithinTheSettingAndIsReadAgainLater) {
    bed.StartPcscd();
    bed.InsertCard(0, "1234");
    ASSERT_EQ(_putenv_s("PCSCREADER_TIMEOUT_MS", "300"), 0);
    card.OpenReader();
    ASSERT_EQ(Lire(), "1234");
    bed.CardControl(0, "silent");

    std::string message;
    const DWORD start = GetTickCount();
    {
        StderrToFile capture(stderrFile_);
        EXPECT_EQ(card.ReadCode(), "1234"); // ReplyData as it was
        message = capture.Text();
    }
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_EQ(reports, Reports{CardMissing});
    EXPECT_EQ(message, "pcsc reader: READ BINARY got no answer from the card in reader \"" +
                           reader0() +
                           "\": no answer within 300 ms (PCSCREADER_TIMEOUT_MS): the card was "
                           "taken out, is the wrong way round or does not answer: take it out, "
                           "put it back and read again\n");

    // The card answers, late: the call given up ends at last, and resets the
    // card, before the next "Lire" finds it.
    bed.CardControl(0, "speak");
    bool reset = false;
    for (int i = 0; i < 500 && !reset; ++i) {
        std::istringstream events(bed.CardControl(0, "log"));
        for (std::string event; events >> event;)
            reset = reset || event == "reset";
        Sleep(10);
    }
    ASSERT_TRUE(reset) << "the read given up never ended";
    bed.Poke(0, 0, "4321");
    reports.clear();
    EXPECT_EQ(Lire(), "4321");
    card.WriteCode("9012");
    EXPECT_EQ(bed.Peek(0, 0, 4), "9012");
    EXPECT_EQ(reports, Reports{});
}

// Two readers plugged in, none of the reader's variables set (as from the
// Start menu), and the reader named in the user's readers.conf: that reader
// reads and writes, the other's card is left alone.
TEST_F(PcscWine10Test, TheReaderNamedInTheUsersReadersConfIsTheOneThatReadsAndWrites) {
    bed.StartPcscd();
    bed.InsertCard(0, "1111");
    bed.InsertCard(1, "2222");
    card.OpenReader();
    EXPECT_EQ(Lire(), "1111"); // without the file: the first reader listed

    WriteUserSettings("# the second slot\r\nPCSCREADER_READER=" + bed.ReaderName(1) + "\r\n");
    bed.Commands(0);
    card.OpenReader();
    EXPECT_EQ(Lire(), "2222");
    card.WriteCode("9876");
    EXPECT_EQ(bed.Peek(1, 0, 4), "9876");
    EXPECT_EQ(bed.Peek(0, 0, 4), "1111");
    EXPECT_EQ(bed.Commands(0), std::vector<std::string>{}) << "the other reader's card was used";
    EXPECT_EQ(reports, Reports{});

    // A name that matches no reader lists those there are.
    WriteUserSettings("PCSCREADER_READER=Other Reader\n");
    std::string message;
    {
        StderrToFile capture(stderrFile_);
        card.OpenReader();
        message = capture.Text();
    }
    EXPECT_EQ(reports, Reports{ReaderMissing});
    EXPECT_TRUE(Contains(message, "no reader whose name contains \"Other Reader\" among \"" +
                                      reader0() + "\", \"" + bed.ReaderName(1) + "\""))
        << message;
}

// A reader named beyond ASCII, as pcscd gives it (UTF-8) and the user types
// it in readers.conf (UTF-8): it is the one chosen, and every line names it
// in UTF-8, as every line of the library is, whatever the system's code page.
TEST_F(PcscWine10Test, AReaderNamedBeyondAsciiIsChosenByItsNameAndNamedInUtf8) {
    using Readers = TestBedClient::Readers;
    bed.StartPcscd(Readers::Accented);
    bed.InsertCard(0, "1111");
    bed.InsertCard(1, "2222");
    const std::string second = bed.ReaderName(1, Readers::Accented);
    ASSERT_EQ(second, "Lecteur Quorvaine \xC3\xA9t\xC3\xA9 00 01");
    WriteUserSettings("PCSCREADER_READER=\xC3\xA9t\xC3\xA9 00 01\n");
    card.OpenReader();
    EXPECT_EQ(Lire(), "2222");
    card.WriteCode("9876");
    EXPECT_EQ(bed.Peek(1, 0, 4), "9876");
    EXPECT_EQ(bed.Peek(0, 0, 4), "1111");
    EXPECT_EQ(reports, Reports{});

    bed.RemoveCard(1);
    std::string message;
    {
        StderrToFile capture(stderrFile_);
        Lire();
        message = capture.Text();
    }
    EXPECT_TRUE(Contains(message, "no card in reader \"" + second + "\": insert a card"))
        << message;

    WriteUserSettings("PCSCREADER_READER=Other Reader\n");
    {
        StderrToFile capture(stderrFile_);
        card.OpenReader();
        message = capture.Text();
    }
    // Wine 10 lists, after each such name, a piece of it as a name of its
    // own ("0", "1"): its conversion of pcscd's list, not ours.
    EXPECT_TRUE(Contains(message, "among \"" + bed.ReaderName(0, Readers::Accented) + "\", "))
        << message;
    EXPECT_TRUE(Contains(message, ", \"" + second + "\"")) << message;
}

// The tool itself, beside the library as a user installs it: its window
// comes up with the card's code, and "Ecrire" writes the typed code to the
// card and shows it read back; "Quitter" ends it with status 0. Driven as a
// user's assistive tool would, through the controls' messages.
struct ToolWindow {
    HWND window = nullptr;
    HWND current = nullptr; // Edit1, disabled: the code read from the card
    HWND typed = nullptr;   // Edit2
    HWND ecrire = nullptr;
    HWND quitter = nullptr;
};

BOOL CALLBACK FindControl(HWND control, LPARAM found) {
    auto &tool = *reinterpret_cast<ToolWindow *>(found);
    char type[32] = "", text[64] = "";
    GetClassNameA(control, type, sizeof type);
    GetWindowTextA(control, text, sizeof text);
    if (lstrcmpiA(type, "Edit") == 0)
        (IsWindowEnabled(control) ? tool.typed : tool.current) = control;
    else if (lstrcmpiA(type, "Button") == 0 && std::string(text) == "Ecrire")
        tool.ecrire = control;
    else if (lstrcmpiA(type, "Button") == 0 && std::string(text) == "Quitter")
        tool.quitter = control;
    return TRUE;
}

struct MainWindowSearch {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM found) {
    auto &search = *reinterpret_cast<MainWindowSearch *>(found);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char caption[128] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (process == search.process && IsWindowVisible(window) &&
        std::string(caption).rfind("KELVARO", 0) == 0) {
        search.window = window;
        return FALSE;
    }
    return TRUE;
}

std::string ControlText(HWND control) {
    char text[64] = "";
    SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

TEST_F(PcscWine10Test, TheToolShowsTheCardsCodeAtStartAndWritesTheTypedOne) {
    bed.StartPcscd();
    bed.InsertCard(0, "1234");
    char folder[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
    ASSERT_TRUE(length > 0 && length < sizeof folder);
    std::string tool(folder, length);
    tool = tool.substr(0, tool.find_last_of('\\') + 1) + "quorvaine.exe";
    ASSERT_NE(GetFileAttributesA(tool.c_str()), INVALID_FILE_ATTRIBUTES) << tool;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + tool + "\"";
    ASSERT_TRUE(CreateProcessA(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);
    // Whatever happens below, the tool does not outlive the test.
    struct Ending {
        HANDLE process;
        ~Ending() {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                TerminateProcess(process, 1);
            CloseHandle(process);
        }
    } ending{process.hProcess};

    MainWindowSearch search{process.dwProcessId, nullptr};
    for (int i = 0; i < 300 && search.window == nullptr; ++i) {
        Sleep(100);
        EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
    }
    ASSERT_NE(search.window, nullptr) << "the tool's window did not come up within 30 s";
    ToolWindow window;
    window.window = search.window;
    EnumChildWindows(window.window, FindControl, reinterpret_cast<LPARAM>(&window));
    ASSERT_TRUE(window.current && window.typed && window.ecrire && window.quitter);
    EXPECT_EQ(ControlText(window.current), "1234");

    SendMessageA(window.typed, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("5678"));
    SendMessageTimeoutA(window.ecrire, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 15000, nullptr);
    EXPECT_EQ(bed.Peek(0, 0, 4), "5678");
    EXPECT_EQ(ControlText(window.current), "5678");
    EXPECT_EQ(bed.Commands(0),
              (std::vector<std::string>{"FFB0000004", "FFD600000435363738", "FFB0000004"}));

    PostMessageA(window.quitter, BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 15000), WAIT_OBJECT_0)
        << "the tool did not end after Quitter";
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u);
}

// Debian 13's 32-bit Wine 10 refuses every SCardEstablishContext with
// SCARD_E_INVALID_PARAMETER, whatever the scope, with pcscd running: no
// 32-bit program reaches PC/SC there, so these tests cannot run. Told apart
// from a fault of ours by asking winscard.dll directly.
std::string WhyPcscCannotBeReached() {
    TestBedClient bed;
    bed.StartPcscd();
    SCARDCONTEXT context = 0;
    const LONG result = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (result == SCARD_S_SUCCESS)
        SCardReleaseContext(context);
    if (sizeof(void *) == 4 && result == static_cast<LONG>(SCARD_E_INVALID_PARAMETER))
        return "this 32-bit Wine's winscard.dll refuses SCardEstablishContext with "
               "SCARD_E_INVALID_PARAMETER (0x80100004) while pcscd runs: no 32-bit program "
               "reaches PC/SC through it";
    return "";
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string why;
    try {
        why = WhyPcscCannotBeReached();
    } catch (const std::exception &error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    if (!why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 77; // ctest: skipped
    }
    return RUN_ALL_TESTS();
}
