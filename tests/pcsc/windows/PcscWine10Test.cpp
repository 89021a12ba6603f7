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
    char appData[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
    ASSERT_TRUE(length > 0 && length < sizeof appData);
    const std::string folder = std::string(appData) + "\\Quorvaine";
    const std::string file = folder + "\\readers.conf";
    CreateDirectoryA(folder.c_str(), nullptr);

    card.OpenReader();
    EXPECT_EQ(Lire(), "1111"); // without the file: the first reader listed

    {
        std::ofstream settings(file, std::ios::binary);
        settings << "# the second slot\r\nPCSCREADER_READER=" << bed.ReaderName(1) << "\r\n";
    }
    bed.Commands(0);
    card.OpenReader();
    EXPECT_EQ(Lire(), "2222");
    card.WriteCode("9876");
    EXPECT_EQ(bed.Peek(1, 0, 4), "9876");
    EXPECT_EQ(bed.Peek(0, 0, 4), "1111");
    EXPECT_EQ(bed.Commands(0), std::vector<std::string>{}) << "the other reader's card was used";
    EXPECT_EQ(reports, Reports{});

    // A name that matches no reader lists those there are.
    {
        std::ofstream settings(file, std::ios::binary);
        settings << "PCSCREADER_READER=Other Reader\n";
    }
    std::string message;
    {
        StderrToFile capture(stderrFile_);
        card.OpenReader();
        message = capture.Text();
    }
    DeleteFileA(file.c_str());
    RemoveDirectoryA(folder.c_str());
    EXPECT_EQ(reports, Reports{ReaderMissing});
    EXPECT_TRUE(Contains(message, "no reader whose name contains \"Other Reader\" among \"" +
                                      reader0() + "\", \"" + bed.ReaderName(1) + "\""))
        << message;
}

} // namespace
