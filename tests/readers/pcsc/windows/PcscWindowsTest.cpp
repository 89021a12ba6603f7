// The PC/SC reader library on Windows, loaded as the tool loads it (by bare
// name, through TCardAccess, from this program's folder), over the stand-in
// winscard.dll beside it (StandInWinscard.h), which holds one reader and a
// memory card described by a file each test writes.
//
// The library's lines go to standard error, caught here in a file, and to
// the debugger's output, caught by an exception handler as a debugger would.
#include "StandInWinscard.h"
#include "WindowsTestSupport.h"

#include "card/CardAccess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string ReaderMissing = CardTexts::ReaderMissing;
const std::string SessionFailed = CardTexts::SessionFailed;
const std::string CardMissing = CardTexts::CardMissing;

class PcscOnWindows : public testing::Test {
protected:
    void SetUp() override {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string safeName;
        for (const char c : name)
            safeName += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        cardFile_ = TempFolder() + "pcsc-windows-card-" + safeName + ".txt";
        stderrFile_ = TempFolder() + "pcsc-windows-stderr-" + safeName + ".txt";
        ASSERT_TRUE(SetEnvironmentVariableA(StandInCardVariable, cardFile_.c_str()));
        ASSERT_TRUE(access_.Library.Load())
            << ReaderLibraryName << " did not load beside the test program (error "
            << GetLastError() << "): it and the stand-in winscard.dll must be in its folder, "
            << "run with WINEDLLOVERRIDES=winscard=n";
        access_.Library.Bind();
        ASSERT_NE(access_.Library.AC_Open, nullptr);
        access_.OnFailure = [this](const std::string &report) { reports_.push_back(report); };
    }

    void TearDown() override {
        access_.CloseReader();
        _putenv_s("PCSCREADER_TIMEOUT_MS", "");
        DeleteFileA(cardFile_.c_str());
        DeleteFileA(stderrFile_.c_str());
    }

    void SetCard(const std::string &text) {
        std::ofstream file(cardFile_, std::ios::binary | std::ios::trunc);
        file << text;
        ASSERT_TRUE(file.good()) << cardFile_;
    }
    std::string Card() const { return FileText(cardFile_); }

    // The card file replaced whole, never seen half-written by a call of the
    // stand-in running meanwhile on another thread.
    void ReplaceCard(const std::string &text) {
        const std::string next = cardFile_ + ".next";
        {
            std::ofstream file(next, std::ios::binary | std::ios::trunc);
            file << text;
            ASSERT_TRUE(file.good()) << next;
        }
        for (int attempt = 0; !MoveFileExA(next.c_str(), cardFile_.c_str(), MOVEFILE_REPLACE_EXISTING);
             ++attempt) {
            ASSERT_LT(attempt, 1000) << "cannot replace " << cardFile_ << ": " << GetLastError();
            Sleep(5); // the stand-in has it open
        }
    }

    // Opens the reader and starts a session, as the tool does at start-up.
    void Begin() {
        access_.OpenReader();
        access_.StartSession();
    }

    TCardAccess access_;
    std::vector<std::string> reports_;
    std::string cardFile_;
    std::string stderrFile_;
};

TEST_F(PcscOnWindows, ReadShowsTheCardsFourBytes) {
    SetCard("memory 31 32 33 34 00 FF\n");
    StderrToFile capture(stderrFile_);
    Begin();
    EXPECT_EQ(access_.ReadCode(), "1234");
    EXPECT_EQ(reports_, std::vector<std::string>{});
    EXPECT_EQ(Card(), "memory 31 32 33 34 00 FF\n"
                      "sent FF B0 00 00 04\n");
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(PcscOnWindows, WriteReachesTheCardMemoryAndReadsBack) {
    SetCard("memory 31 32 33 34 00 FF\n");
    StderrToFile capture(stderrFile_);
    Begin();
    access_.WriteCode("5678");
    EXPECT_EQ(Card(), "memory 35 36 37 38 00 FF\n"
                      "sent FF D6 00 00 04 35 36 37 38\n");
    access_.StartSession();
    EXPECT_EQ(access_.ReadCode(), "5678");
    EXPECT_EQ(reports_, std::vector<std::string>{});
    EXPECT_EQ(Card(), "memory 35 36 37 38 00 FF\n"
                      "sent FF D6 00 00 04 35 36 37 38\n"
                      "sent FF B0 00 00 04\n");
    EXPECT_EQ(capture.Text(), "");
}

// Another program reset the card between the read and the write: the write
// is sent once more, on the connection made again, and lands.
TEST_F(PcscOnWindows, AWriteAfterAResetIsSentOnceMoreAndLands) {
    SetCard("memory 31 32 33 34\n");
    StderrToFile capture(stderrFile_);
    Begin();
    EXPECT_EQ(access_.ReadCode(), "1234");
    SetCard(Card() + "reset\n");
    access_.WriteCode("5678");
    EXPECT_EQ(reports_, std::vector<std::string>{});
    EXPECT_EQ(Card(), "memory 35 36 37 38\n"
                      "sent FF B0 00 00 04\n"
                      "sent FF D6 00 00 04 35 36 37 38\n");
    EXPECT_EQ(capture.Text(), "");
}

// A card that takes the read and does not answer: the read fails within
// PCSCREADER_TIMEOUT_MS with its line, and once the card has answered, late,
// the next "Lire" reads it.
TEST_F(PcscOnWindows, ASilentCardFailsTheReadWithinTheSettingAndIsReadOnceItAnswers) {
    // Where the library's getenv looks: the C runtime's copy of the environment.
    ASSERT_EQ(_putenv_s("PCSCREADER_TIMEOUT_MS", "200"), 0);
    SetCard("memory 31 32 33 34\nsilent\n");
    {
        DebugOutputSeen debugger;
        StderrToFile capture(stderrFile_);
        Begin();
        EXPECT_EQ(access_.ReadCode(), "");
        const std::string line =
            "pcsc reader: READ BINARY got no answer from the card in reader \"" +
            std::string(StandInReaderName) +
            "\": no answer within 200 ms (PCSCREADER_TIMEOUT_MS): the card was taken out, is the "
            "wrong way round or does not answer: take it out, put it back and read again\n";
        EXPECT_EQ(capture.Text(), line);
        EXPECT_EQ(DebugOutputSeen::Texts(), std::vector<std::string>{line});
    }
    EXPECT_EQ(reports_, std::vector<std::string>{CardMissing});

    std::string card = Card();
    ASSERT_EQ(card, "memory 31 32 33 34\nsilent\nsent FF B0 00 00 04\n");
    ReplaceCard("memory 31 32 33 34\nsent FF B0 00 00 04\n");
    for (int i = 0; (card = Card()).find("answered late") == std::string::npos; ++i) {
        ASSERT_LT(i, 2000) << "the read left waiting never ended: " << card;
        Sleep(5);
    }
    reports_.clear();
    StderrToFile capture(stderrFile_);
    access_.StartSession();
    EXPECT_EQ(access_.ReadCode(), "1234");
    EXPECT_EQ(reports_, std::vector<std::string>{});
    EXPECT_EQ(capture.Text(), "");
}

struct StatusCase {
    const char *status;
    const char *hint;
};

void PrintTo(const StatusCase &refusal, std::ostream *out) { *out << refusal.status; }

class PcscStatusOnWindows : public PcscOnWindows,
                            public testing::WithParamInterface<StatusCase> {};

// The card refuses: the tool reports the card missing, the card keeps its
// code, and the line names the command, the status and what to check.
TEST_P(PcscStatusOnWindows, ReportsTheCardMissingAndWritesNothing) {
    const StatusCase &refusal = GetParam();
    SetCard(std::string("memory 31 32 33 34\nstatus ") + refusal.status + "\n");
    StderrToFile capture(stderrFile_);
    Begin();
    EXPECT_EQ(access_.ReadCode(), "");
    access_.WriteCode("5678");
    EXPECT_EQ(reports_, (std::vector<std::string>{CardMissing, CardMissing}));
    EXPECT_EQ(Card(), std::string("memory 31 32 33 34\nstatus ") + refusal.status + "\n" +
                          "sent FF B0 00 00 04\n"
                          "sent FF D6 00 00 04 35 36 37 38\n");
    const std::string reader = " (reader \"" + std::string(StandInReaderName) + "\")\n";
    EXPECT_EQ(capture.Text(),
              "pcsc reader: the card answered READ BINARY (FF B0 00 00 04) with status " +
                  std::string(refusal.status) + ": " + refusal.hint + reader +
                  "pcsc reader: the card answered UPDATE BINARY (FF D6 00 00 04 35 36 37 38) "
                  "with status " +
                  refusal.status + ": " + refusal.hint + reader);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PcscStatusOnWindows,
    testing::Values(
        StatusCase{"6A 82", "the card has no memory there: check PCSCREADER_CODE_ADDRESS"},
        StatusCase{"69 82", "the card's memory is protected"},
        StatusCase{"6D 00", "this reader may need PCSCREADER_COMMAND_SET=select-card-type"}),
    [](const testing::TestParamInfo<StatusCase> &info) {
        std::string name = info.param.status;
        name.erase(name.find(' '), 1);
        return name;
    });

struct OpenFailure {
    const char *name;
    const char *card;    // the stand-in's card file
    const char *line;    // the library's line, before the result
    DWORD result;        // the result the stand-in gives
};

void PrintTo(const OpenFailure &failure, std::ostream *out) { *out << failure.name; }

class PcscOpenFailureOnWindows : public PcscOnWindows,
                                 public testing::WithParamInterface<OpenFailure> {};

// The tool reports the reader missing; the line, on standard error and on
// the debugger's output alike, says what to do in Windows' terms and gives
// the system's words for the result.
TEST_P(PcscOpenFailureOnWindows, ReportsTheReaderMissing) {
    const OpenFailure &failure = GetParam();
    SetCard(failure.card);
    std::string stderrText;
    {
        DebugOutputSeen debugger;
        StderrToFile capture(stderrFile_);
        access_.OpenReader();
        stderrText = capture.Text();
    }
    EXPECT_EQ(reports_, std::vector<std::string>{ReaderMissing});
    const std::string line = std::string("pcsc reader: ") + failure.line + " [" +
                             ResultText(failure.result) + "]\n";
    EXPECT_EQ(stderrText, line);
    EXPECT_EQ(DebugOutputSeen::Texts(), std::vector<std::string>{line});
    EXPECT_EQ(Card(), failure.card);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PcscOpenFailureOnWindows,
    testing::Values(
        OpenFailure{"NoReader", "memory 31 32 33 34\nno-reader\n",
                    "no reader: plug in a card reader", 0x8010002E},
        OpenFailure{"NoService", "memory 31 32 33 34\nno-service\n",
                    "Smart Card service not running: plug in a card reader, which starts it, or "
                    "start it in Services (\"Smart Card\")",
                    0x8010001D}),
    [](const testing::TestParamInfo<OpenFailure> &info) { return std::string(info.param.name); });

TEST_F(PcscOnWindows, NoCardFailsTheSession) {
    SetCard("memory 31 32 33 34\nno-card\n");
    StderrToFile capture(stderrFile_);
    Begin();
    EXPECT_EQ(access_.ReadCode(), "");
    EXPECT_EQ(reports_, (std::vector<std::string>{SessionFailed, CardMissing}));
    EXPECT_EQ(capture.Text(), "pcsc reader: no card in reader \"" + std::string(StandInReaderName) +
                                  "\": insert a card [" + ResultText(0x8010000C) +
                                  "]\n"
                                  "pcsc reader: no card session in reader \"" +
                                  StandInReaderName + "\": start a session first\n");
    EXPECT_EQ(Card(), "memory 31 32 33 34\nno-card\n");
}

} // namespace
