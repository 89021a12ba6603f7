// The PC/SC reader library loaded the way the tool loads it (TCardAccess,
// bare name, LD_LIBRARY_PATH leading to bin/pcsc), against a real pcscd with
// a virtual reader and virtual memory cards.
#include "PcscTestBed.h"

#include "card/CardAccess.h"
#include "card/DynamicLibrary.h"

#include <winscard.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string ReaderMissing = CardTexts::ReaderMissing;
const std::string SessionFailed = CardTexts::SessionFailed;
const std::string CardMissing = CardTexts::CardMissing;

using Reports = std::vector<std::string>;

std::size_t OpenFiles(pid_t pid) {
    const std::filesystem::path folder =
        pid == 0 ? "/proc/self/fd" : "/proc/" + std::to_string(pid) + "/fd";
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}


bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class PcscReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *setting : {"PCSCREADER_READER", "PCSCREADER_CODE_ADDRESS",
                                    "PCSCREADER_COMMAND_SET", "PCSCREADER_CARD_TYPE",
                                    "PCSCREADER_TIMEOUT_MS"})
            unsetenv(setting);
        ASSERT_TRUE(card.Library.Load()) << dynlib::LastError();
        card.Library.Bind();
        // Loading the simulator instead would test nothing here.
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void *>(card.Library.AC_Open), &info), 0);
        ASSERT_TRUE(std::string(info.dli_fname).ends_with("bin/pcsc/ACSR2032.DLL"))
            << "loaded " << info.dli_fname;
        card.OnFailure = [this](const std::string &report) { reports.push_back(report); };
    }

    void TearDown() override { card.CloseReader(); }

    // The tool's "Lire": a new session, then the read.
    std::string Lire() {
        card.StartSession();
        return card.ReadCode();
    }

    PcscTestBed bed;
    TCardAccess card;
    Reports reports;
};

TEST_F(PcscReaderTest, ReadsTheCodeAndWritesItBackThroughTheTool) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");

    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");
    card.WriteCode("5678");
    EXPECT_EQ(virtualCard.Peek(0, 4), "5678");
    EXPECT_EQ(Lire(), "5678");
    // A short code goes with its zero and what SendData held after it.
    card.WriteCode("AB");
    EXPECT_EQ(virtualCard.Peek(0, 4), std::string("AB\0" "8", 4));
    EXPECT_EQ(Lire(), "AB");
    EXPECT_EQ(reports, Reports{});

    EXPECT_EQ(virtualCard.Commands(),
              (std::vector<std::string>{"FFB0000004", "FFD600000435363738", "FFB0000004",
                                        "FFD600000441420038", "FFB0000004"}));
}

TEST_F(PcscReaderTest, EndingTheSessionLeavesTheCardPoweredAsItIs) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    // Another program holds the card too, so pcscd keeps it powered on its
    // own; a reset or power-off from us would show in its connection.
    SCARDCONTEXT context;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    SCARDHANDLE other;
    DWORD protocol;
    ASSERT_EQ(SCardConnect(context, PcscTestBed::ReaderName(0).c_str(), SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &other, &protocol),
              SCARD_S_SUCCESS);

    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");
    virtualCard.Log();
    card.CloseReader();

    EXPECT_EQ(virtualCard.Log(), std::vector<std::string>{});
    DWORD state, atrLength = MAX_ATR_SIZE, nameLength = 0;
    BYTE atr[MAX_ATR_SIZE];
    EXPECT_EQ(SCardStatus(other, nullptr, &nameLength, &state, &protocol, atr, &atrLength),
              SCARD_S_SUCCESS);
    EXPECT_EQ(reports, Reports{});
    SCardDisconnect(other, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
}

TEST_F(PcscReaderTest, ACardTakenOutBeforeTheWriteFailsItAndReadsAgainOncePutBack) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");

    bed.RemoveCard(0);
    testing::internal::CaptureStderr();
    card.WriteCode("5678");
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, Reports{CardMissing});
    EXPECT_TRUE(Contains(message, "pcsc reader: UPDATE BINARY did not reach the card in reader \"" +
                                      PcscTestBed::ReaderName(0) + "\": the card was taken out"))
        << message;

    bed.ReinsertCard(0);
    reports.clear();
    EXPECT_EQ(Lire(), "1234");
    card.WriteCode("5678");
    EXPECT_EQ(virtualCard.Peek(0, 4), "5678");
    EXPECT_EQ(reports, Reports{});
}

TEST_F(PcscReaderTest, AnEmptyReaderFailsTheSessionAndTheRead) {
    bed.StartService();
    card.OpenReader();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lire(), "");
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, (Reports{SessionFailed, CardMissing}));
    EXPECT_TRUE(Contains(message, "pcsc reader: no card in reader \"" + PcscTestBed::ReaderName(0) +
                                      "\": insert a card"))
        << message;
}

TEST_F(PcscReaderTest, OpeningSaysWhetherTheServiceOrTheReaderIsMissing) {
    testing::internal::CaptureStderr();
    card.OpenReader();
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, Reports{ReaderMissing});
    EXPECT_TRUE(Contains(message, "pcsc reader: PC/SC service not running: start pcscd")) << message;
    // Everything after a failed open fails too, and nothing more.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lire(), "");
    card.WriteCode("5678");
    card.CloseReader();
    message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, (Reports{ReaderMissing, SessionFailed, CardMissing, CardMissing}));
    EXPECT_TRUE(Contains(message, "no reader open under handle 255: it was never opened, or opening it failed"))
        << message;

    bed.StartService(PcscTestBed::Readers::None);
    reports.clear();
    testing::internal::CaptureStderr();
    card.OpenReader();
    message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, Reports{ReaderMissing});
    EXPECT_TRUE(Contains(message, "pcsc reader: no reader: plug in a card reader")) << message;
}

TEST_F(PcscReaderTest, AStoppedServiceFailsTheReadAndARestartedOneIsFoundAtTheNextSession) {
    bed.StartService();
    bed.InsertCard(0, "1234");
    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");

    bed.StopService();
    testing::internal::CaptureStderr();
    card.ReadCode();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, Reports{CardMissing});
    EXPECT_TRUE(Contains(message, "PC/SC service not running: start pcscd")) << message;

    // The card goes back to the new pcscd's reader by itself.
    bed.StartService();
    bed.WaitForCard(0, true);
    reports.clear();
    EXPECT_EQ(Lire(), "1234");
    EXPECT_EQ(reports, Reports{});
}

TEST_F(PcscReaderTest, TheReaderSettingChoosesTheReaderThatReadsAndWrites) {
    bed.StartService();
    VirtualCardProcess *cards[] = {&bed.InsertCard(0, "AAAA"), &bed.InsertCard(1, "BBBB")};
    struct Case {
        const char *filter; // null: unset
        int slot;
    };
    for (const Case &each : {Case{nullptr, 0}, Case{"00 01", 1}, Case{"Test Reader 00 00", 0}}) {
        SCOPED_TRACE(each.filter ? each.filter : "unset");
        if (each.filter)
            setenv("PCSCREADER_READER", each.filter, 1);
        else
            unsetenv("PCSCREADER_READER");
        const std::string before = cards[1 - each.slot]->Peek(0, 4);
        card.OpenReader();
        EXPECT_EQ(Lire(), cards[each.slot]->Peek(0, 4));
        const std::string code = "W" + std::to_string(each.slot) + (each.filter ? "f." : "u.");
        card.WriteCode(code);
        EXPECT_EQ(cards[each.slot]->Peek(0, 4), code);
        EXPECT_EQ(cards[1 - each.slot]->Peek(0, 4), before);
        card.CloseReader();
    }
    EXPECT_EQ(reports, Reports{});

    setenv("PCSCREADER_READER", "Other Reader", 1);
    testing::internal::CaptureStderr();
    card.OpenReader();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, Reports{ReaderMissing});
    EXPECT_TRUE(Contains(message, "no reader whose name contains \"Other Reader\" among \"" +
                                      PcscTestBed::ReaderName(0) + "\", \"" +
                                      PcscTestBed::ReaderName(1) + "\"")) << message;
}

TEST_F(PcscReaderTest, TheSelectCardTypeSetSelectsTheTypeBeforeReadingAndWritingWithD0) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    setenv("PCSCREADER_COMMAND_SET", "select-card-type", 1);
    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");
    card.WriteCode("5678");
    EXPECT_EQ(virtualCard.Peek(0, 4), "5678");
    EXPECT_EQ(Lire(), "5678");
    EXPECT_EQ(reports, Reports{});
    // The card refuses D0 until its type is selected, so the order matters:
    // each command goes right after its selection.
    EXPECT_EQ(virtualCard.Commands(),
              (std::vector<std::string>{"FFA400000101", "FFB0000004", "FFA400000101",
                                        "FFD000000435363738", "FFA400000101", "FFB0000004"}));

    // A card type this card is not: the read fails at the selection.
    setenv("PCSCREADER_CARD_TYPE", "0x02", 1);
    card.OpenReader();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lire(), "5678"); // ReplyData as the last good read left it
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, (Reports{CardMissing}));
    EXPECT_TRUE(Contains(message, "SELECT CARD TYPE (FF A4 00 00 01 02) with status 6A 80"))
        << message;
    EXPECT_EQ(virtualCard.Commands(), std::vector<std::string>{"FFA400000102"});
}

// Another program sharing the reader sends its own commands all along; none
// comes between a selection and the command it is for.
TEST_F(PcscReaderTest, TheSelectionAndItsCommandAreOneTransaction) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    setenv("PCSCREADER_COMMAND_SET", "select-card-type", 1);
    card.OpenReader();
    ASSERT_EQ(Lire(), "1234");
    virtualCard.Log();

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread other([&] {
        SCARDCONTEXT context;
        SCARDHANDLE handle;
        DWORD protocol;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
            return;
        if (SCardConnect(context, PcscTestBed::ReaderName(0).c_str(), SCARD_SHARE_SHARED,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol) == SCARD_S_SUCCESS) {
            const BYTE read[] = {0xFF, 0xB0, 0x00, 0x20, 0x04};
            while (!stop) {
                BYTE reply[16];
                DWORD length = sizeof reply;
                if (SCardTransmit(handle, protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1,
                                  read, sizeof read, nullptr, reply, &length) == SCARD_S_SUCCESS)
                    ++sent;
            }
            SCardDisconnect(handle, SCARD_LEAVE_CARD);
        }
        SCardReleaseContext(context);
    });
    // Ours waits after each command until the other program got one in, so
    // the two really take turns on the card; a wait that runs out shows in
    // the count of the other's commands below.
    const auto otherGetsIn = [&] {
        const int before = sent.load();
        for (int wait = 0; sent.load() == before && wait < 500; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    for (int wait = 0; sent.load() == 0 && wait < 500; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int good = 0;
    // The other gets its turn at the service's lock poll, about 0.1 s each.
    for (int i = 0; i < 25; ++i) {
        card.WriteCode(i % 2 ? "5678" : "8765");
        otherGetsIn();
        good += Lire() == (i % 2 ? "5678" : "8765");
        otherGetsIn();
    }
    stop = true;
    other.join();
    EXPECT_EQ(good, 25);
    EXPECT_EQ(reports, Reports{});

    const std::vector<std::string> commands = virtualCard.Commands();
    int ours = 0;
    int turns = 0; // ours followed by at least one of the other's
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i] == "FFB0002004") {
            turns += i > 0 && commands[i - 1] != "FFB0002004";
            continue;
        }
        if (commands[i] == "FFA400000101")
            continue;
        ++ours;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(commands[i - 1], "FFA400000101") << "before " << commands[i] << " at " << i;
    }
    EXPECT_EQ(ours, 50);
    EXPECT_GE(turns, 49);
}

TEST_F(PcscReaderTest, TheCodeAddressSettingMovesTheReadAndTheWrite) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    virtualCard.Poke(0x10, "WXYZ");
    setenv("PCSCREADER_CODE_ADDRESS", "0x10", 1);
    card.OpenReader();
    EXPECT_EQ(Lire(), "WXYZ");
    card.WriteCode("5678");
    EXPECT_EQ(virtualCard.Peek(0x10, 4), "5678");
    EXPECT_EQ(virtualCard.Peek(0, 4), "1234");
    EXPECT_EQ(virtualCard.Commands(),
              (std::vector<std::string>{"FFB0001004", "FFD600100435363738"}));
    EXPECT_EQ(reports, Reports{});

    // A mistyped address opens nothing rather than writing elsewhere.
    setenv("PCSCREADER_CODE_ADDRESS", "256", 1);
    testing::internal::CaptureStderr();
    card.OpenReader();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, Reports{ReaderMissing});
    EXPECT_TRUE(Contains(message, "PCSCREADER_CODE_ADDRESS=\"256\" is not an address from 0 to 255"))
        << message;
}

TEST_F(PcscReaderTest, AReadTheCardRefusesLeavesReplyDataAsItWas) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    card.OpenReader();
    EXPECT_EQ(Lire(), "1234");

    // Four bytes from 254 run past the card's 256: it answers 6B 00.
    setenv("PCSCREADER_CODE_ADDRESS", "254", 1);
    card.OpenReader();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lire(), "1234");
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, Reports{CardMissing});
    EXPECT_TRUE(Contains(message, "READ BINARY (FF B0 00 FE 04) with status 6B 00")) << message;

    // Replies with data but a warning, or short or long data with 90 00.
    unsetenv("PCSCREADER_CODE_ADDRESS");
    card.OpenReader();
    card.StartSession();
    for (const char *answer :
         {"393939396282", "3939399000", "39393939399000", "9000", "90", "6104", "6C04"}) {
        virtualCard.Control(std::string("answer ") + answer);
        TApduRecord apdu{};
        apdu.INS = InsReadCode;
        apdu.Le = CodeLength;
        std::memset(apdu.ReplyData, 0xA5, sizeof apdu.ReplyData);
        const TApduRecord before = apdu;
        testing::internal::CaptureStderr();
        EXPECT_LT(card.Library.AC_ExchangeAPDU(card.Library.ReaderHandle, &apdu), 0) << answer;
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::memcmp(&apdu, &before, sizeof apdu), 0) << answer;
        EXPECT_TRUE(Contains(line, "pcsc reader: ")) << answer;
    }
}

TEST_F(PcscReaderTest, UnknownHandlesNullRecordsAndForeignCommandsAreRefusedUnsent) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    TReaderLibrary &library = card.Library;
    const std::int32_t handle = library.AC_Open(255, 15);
    ASSERT_GT(handle, 0);
    ASSERT_LE(handle, 255);
    TSessionRecord session{};
    ASSERT_EQ(library.AC_StartSession(handle, &session), 0);
    virtualCard.Log();
    const std::int32_t other = handle % 255 + 1;

    auto record = [](std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                     std::int32_t lc, std::int32_t le) {
        TApduRecord apdu{};
        apdu.CLA = cla, apdu.INS = ins, apdu.P1 = p1, apdu.P2 = p2, apdu.Lc = lc, apdu.Le = le;
        std::memset(apdu.ReplyData, 0xA5, sizeof apdu.ReplyData);
        std::memcpy(apdu.SendData, "5678", 4);
        return apdu;
    };
    const TApduRecord foreign[] = {
        record(0x80, 1, 0, 0, 0, 4), record(0, 1, 1, 0, 0, 4),  record(0, 1, 0, 1, 0, 4),
        record(0, 3, 0, 0, 0, 4),    record(0, 1, 0, 0, 0, 3),  record(0, 1, 0, 0, 4, 4),
        record(0, 1, 0, 0, 0, -1),   record(0, 1, 0, 0, 0, 256), record(0, 2, 0, 0, 5, 0),
        record(0, 2, 0, 0, 4, 4),    record(0, 2, 0, 0, INT32_MIN, 0),
    };
    testing::internal::CaptureStderr();
    for (const TApduRecord &each : foreign) {
        TApduRecord apdu = each;
        EXPECT_LT(library.AC_ExchangeAPDU(handle, &apdu), 0)
            << "INS " << int(each.INS) << " Lc " << each.Lc << " Le " << each.Le;
        EXPECT_EQ(std::memcmp(&apdu, &each, sizeof apdu), 0);
    }
    TApduRecord read = record(0, InsReadCode, 0, 0, 0, CodeLength);
    EXPECT_LT(library.AC_ExchangeAPDU(other, &read), 0);
    EXPECT_LT(library.AC_ExchangeAPDU(0, &read), 0);
    EXPECT_LT(library.AC_ExchangeAPDU(handle, nullptr), 0);
    EXPECT_LT(library.AC_StartSession(other, &session), 0);
    EXPECT_LT(library.AC_StartSession(handle, nullptr), 0);
    EXPECT_LT(library.AC_EndSession(other), 0);
    EXPECT_LT(library.AC_Close(other), 0);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Contains(messages, "refused a command the tool never sends: class 80")) << messages;
    EXPECT_TRUE(Contains(messages, "no reader open under handle " + std::to_string(other)))
        << messages;
    EXPECT_EQ(virtualCard.Log(), std::vector<std::string>{});

    // None of it disturbed the open reader.
    EXPECT_EQ(library.AC_ExchangeAPDU(handle, &read), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(read.ReplyData), 4), "1234");

    // A closed handle is refused, and the next open gives another one.
    EXPECT_EQ(library.AC_Close(handle), 0);
    testing::internal::CaptureStderr();
    EXPECT_LT(library.AC_StartSession(handle, &session), 0);
    EXPECT_LT(library.AC_ExchangeAPDU(handle, &read), 0);
    EXPECT_LT(library.AC_EndSession(handle), 0);
    EXPECT_LT(library.AC_Close(handle), 0);
    testing::internal::GetCapturedStderr();
    const std::int32_t next = library.AC_Open(255, 15);
    EXPECT_GT(next, 0);
    EXPECT_NE(next, handle);
    testing::internal::CaptureStderr();
    EXPECT_LT(library.AC_StartSession(handle, &session), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(library.AC_StartSession(next, &session), 0);
    EXPECT_EQ(library.AC_Close(next), 0);
}

TEST_F(PcscReaderTest, AThousandReadsAndFiftyReopensLeaveNoConnectionBehind) {
    bed.StartService();
    bed.InsertCard(0, "1234");
    card.OpenReader();
    ASSERT_EQ(Lire(), "1234");
    const std::size_t ours = OpenFiles(0);
    const std::size_t service = OpenFiles(bed.ServicePid());

    int good = 0;
    for (int i = 0; i < 1000; ++i)
        good += Lire() == "1234";
    EXPECT_EQ(good, 1000);
    EXPECT_EQ(OpenFiles(0), ours);
    EXPECT_EQ(OpenFiles(bed.ServicePid()), service);

    good = 0;
    for (int i = 0; i < 50; ++i) {
        card.OpenReader();
        good += Lire() == "1234";
    }
    EXPECT_EQ(good, 50);
    EXPECT_EQ(OpenFiles(0), ours);
    EXPECT_EQ(OpenFiles(bed.ServicePid()), service);
    EXPECT_EQ(reports, Reports{});

    // pcscd still serves newcomers.
    SCARDCONTEXT context;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    char names[1024];
    DWORD size = sizeof names;
    EXPECT_EQ(SCardListReaders(context, nullptr, names, &size), SCARD_S_SUCCESS);
    SCardReleaseContext(context);
}

} // namespace

namespace {

// Another program's connection resets the card, as a program that wants it
// fresh does: every other connection to it hears of it at its next command.
void ResetByAnotherProgram() {
    SCARDCONTEXT context;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    SCARDHANDLE other;
    DWORD protocol;
    ASSERT_EQ(SCardConnect(context, PcscTestBed::ReaderName(0).c_str(), SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &other, &protocol),
              SCARD_S_SUCCESS);
    EXPECT_EQ(SCardReconnect(other, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                             SCARD_RESET_CARD, &protocol),
              SCARD_S_SUCCESS);
    SCardDisconnect(other, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
}

// Waits until the card's log has shown `event` (its log is emptied as read).
bool CardSaw(VirtualCardProcess &virtualCard, const std::string &event) {
    for (int i = 0; i < 1000; ++i) {
        for (const std::string &each : virtualCard.Log())
            if (each == event)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

namespace {

std::size_t Threads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The count once it is `expected`, or after a second: a thread joined, or
// ended, may still be listed for a moment while the system lets it go.
std::size_t ThreadsOnceSettledAt(std::size_t expected) {
    for (int i = 0; i < 100 && Threads() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Threads();
}

// The library as a tool that unloads it would hold it: its own handle, by
// bare name.
struct LoadedReader {
    void *handle = dlopen("ACSR2032.DLL", RTLD_NOW);
    template <typename Entry> Entry Find(const char *name) {
        return reinterpret_cast<Entry>(dlsym(handle, name));
    }
    TAC_Open Open = Find<TAC_Open>("AC_Open");
    TAC_StartSession StartSession = Find<TAC_StartSession>("AC_StartSession");
    TAC_ExchangeAPDU Exchange = Find<TAC_ExchangeAPDU>("AC_ExchangeAPDU");
    TAC_Close Close = Find<TAC_Close>("AC_Close");

    // 0 once read, else the entry's result.
    std::int32_t Read(std::int32_t reader, std::string &code) {
        TSessionRecord session{};
        TApduRecord apdu{};
        apdu.INS = InsReadCode;
        apdu.Le = CodeLength;
        std::int32_t result = StartSession(reader, &session);
        if (result == 0)
            result = Exchange(reader, &apdu);
        code.assign(reinterpret_cast<const char *>(apdu.ReplyData), CodeLength);
        return result;
    }
};

} // namespace

// Every PC/SC call of an open reader runs on one worker thread, from AC_Open
// to AC_Close. A worker left in a call past its deadline goes on alone:
// AC_Close does not wait for it, and it ends when its call returns. No thread
// of the library is left once it is closed, unloaded and its late call over.
// (This library is never unmapped on Linux, which glibc makes resident for
// the C++ run time's unique symbols in it.)
TEST(PcscReaderWorkerTest, OneWorkerFromOpenToCloseAndNoneLeftAfterALateCall) {
    for (const char *setting : {"PCSCREADER_READER", "PCSCREADER_CODE_ADDRESS",
                                "PCSCREADER_COMMAND_SET", "PCSCREADER_CARD_TYPE"})
        unsetenv(setting);
    setenv("PCSCREADER_TIMEOUT_MS", "300", 1);
    PcscTestBed bed;
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    const std::size_t before = Threads();
    std::string code;
    {
        LoadedReader library;
        ASSERT_NE(library.handle, nullptr) << dlerror();
        const std::int32_t reader = library.Open(0, 0);
        ASSERT_GT(reader, 0);
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(library.Read(reader, code), 0);
        EXPECT_EQ(code, "1234");
        EXPECT_EQ(Threads(), before + 1);
        EXPECT_EQ(library.Close(reader), 0);
        EXPECT_EQ(ThreadsOnceSettledAt(before), before);
        dlclose(library.handle);
    }
    {
        LoadedReader library;
        const std::int32_t reader = library.Open(0, 0);
        ASSERT_GT(reader, 0);
        ASSERT_EQ(library.Read(reader, code), 0);
        virtualCard.Log();
        virtualCard.Control("silent");
        testing::internal::CaptureStderr();
        EXPECT_EQ(library.Read(reader, code), -1);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Contains(message, "READ BINARY got no answer")) << message;
        const auto closing = std::chrono::steady_clock::now();
        EXPECT_EQ(library.Close(reader), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(300));
        dlclose(library.handle);
        EXPECT_EQ(Threads(), before + 1); // the late call's, still in it
        virtualCard.Control("speak");
        ASSERT_TRUE(CardSaw(virtualCard, "reset"));
        EXPECT_EQ(ThreadsOnceSettledAt(before), before);
    }
}

// "Ecrire" or a read right after the card was reset, or taken out and put
// back, with no "Lire" in between: one reconnection and the same command once
// more, in both command sets.
TEST_F(PcscReaderTest, ACardResetOrPutBackMeanwhileIsReconnectedAndSentTheSameCommandOnceMore) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    enum class Disturbance { Reset, PutBack };
    struct Case {
        Disturbance disturbance;
        const char *commandSet;
        bool write;
        std::vector<std::string> commands; // what the card gets after the disturbance
    };
    const Case cases[] = {
        {Disturbance::Reset, "standard", true, {"FFD600000435363738"}},
        {Disturbance::PutBack, "standard", true, {"FFD600000435363738"}},
        {Disturbance::Reset, "standard", false, {"FFB0000004"}},
        {Disturbance::PutBack, "standard", false, {"FFB0000004"}},
        {Disturbance::Reset, "select-card-type", true, {"FFA400000101", "FFD000000435363738"}},
        {Disturbance::PutBack, "select-card-type", true, {"FFA400000101", "FFD000000435363738"}},
        {Disturbance::PutBack, "select-card-type", false, {"FFA400000101", "FFB0000004"}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(std::string(each.disturbance == Disturbance::Reset ? "reset, " : "put back, ") +
                     each.commandSet + (each.write ? ", write" : ", read"));
        setenv("PCSCREADER_COMMAND_SET", each.commandSet, 1);
        virtualCard.Poke(0, "1234");
        card.OpenReader();
        ASSERT_EQ(Lire(), "1234");
        if (each.disturbance == Disturbance::Reset) {
            ResetByAnotherProgram();
        } else {
            bed.RemoveCard(0);
            bed.ReinsertCard(0);
        }
        virtualCard.Log();
        testing::internal::CaptureStderr();
        if (each.write) {
            card.WriteCode("5678");
            EXPECT_EQ(virtualCard.Peek(0, 4), "5678");
        } else {
            virtualCard.Poke(0, "4321");
            EXPECT_EQ(card.ReadCode(), "4321");
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(reports, Reports{});
        EXPECT_EQ(virtualCard.Commands(), each.commands);
        card.CloseReader();
    }
}

// A card that takes a command and never answers, or answers with an empty
// frame: pcsc-lite waits for minutes, or until pcscd ends. The entry gives up
// after PCSCREADER_TIMEOUT_MS with its line, the tool reports as usual, and
// the next "Lire" works once the card answers again.
TEST_F(PcscReaderTest, ACardThatNeverAnswersFailsTheCallWithinTheSettingAndIsReadAgainLater) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    setenv("PCSCREADER_TIMEOUT_MS", "300", 1);
    enum class Fault { Silent, EmptyFrame };
    struct Case {
        Fault fault;
        bool write;
        const char *line;
    };
    const std::string reader = " from the card in reader \"" + PcscTestBed::ReaderName(0) + "\"";
    const Case cases[] = {
        {Fault::Silent, false, "READ BINARY got no answer"},
        {Fault::Silent, true, "UPDATE BINARY got no answer"},
        {Fault::EmptyFrame, false, "READ BINARY got no answer"},
        {Fault::EmptyFrame, true, "UPDATE BINARY got no answer"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(std::string(each.fault == Fault::Silent ? "silent, " : "empty frame, ") +
                     (each.write ? "write" : "read"));
        virtualCard.Poke(0, "1234");
        card.OpenReader();
        ASSERT_EQ(Lire(), "1234");
        virtualCard.Log();
        virtualCard.Control(each.fault == Fault::Silent ? "silent" : "answer");

        testing::internal::CaptureStderr();
        if (each.write)
            card.WriteCode("5678");
        else
            EXPECT_EQ(card.ReadCode(), "1234"); // ReplyData as it was
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reports, Reports{CardMissing});
        EXPECT_TRUE(Contains(message, std::string("pcsc reader: ") + each.line + reader +
                                          ": no answer within 300 ms (PCSCREADER_TIMEOUT_MS)"))
            << message;
        if (each.write) {
            EXPECT_TRUE(Contains(message, "the code may or may not be written: read it again"))
                << message;
        }

        // The card answers again, late; or, as vpcd's driver stays stuck on
        // an empty frame whatever the card does, the service is restarted.
        if (each.fault == Fault::Silent) {
            virtualCard.Control("speak");
            // The call given up ends at last, and resets the card.
            ASSERT_TRUE(CardSaw(virtualCard, "reset"));
        } else {
            bed.StopService();
            bed.StartService();
            bed.WaitForCard(0, true);
        }
        reports.clear();
        const std::string expected = each.write && each.fault == Fault::Silent ? "5678" : "1234";
        EXPECT_EQ(virtualCard.Peek(0, 4), expected);
        EXPECT_EQ(Lire(), expected);
        card.WriteCode("9012");
        EXPECT_EQ(virtualCard.Peek(0, 4), "9012");
        EXPECT_EQ(reports, Reports{});
        card.CloseReader();
    }
}

// pcscd restarted with the reader under another name, as a reader plugged in
// again may come back, and meanwhile with no reader at all: each next session
// start looks for the reader again, by the setting, with no new AC_Open.
TEST_F(PcscReaderTest, AReaderGoneAndBackUnderAnotherNameIsChosenAgainAtTheNextSession) {
    bed.StartService();
    bed.InsertCard(0, "AAAA");
    VirtualCardProcess &second = bed.InsertCard(1, "BBBB");
    setenv("PCSCREADER_READER", "00 01", 1);
    card.OpenReader();
    EXPECT_EQ(Lire(), "BBBB");

    bed.StopService();
    bed.StartService(PcscTestBed::Readers::None);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lire(), "BBBB");
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports, (Reports{SessionFailed, CardMissing}));
    EXPECT_TRUE(Contains(message, "pcsc reader: no reader: plug in a card reader")) << message;
    EXPECT_FALSE(Contains(message, "open the reader again")) << message;

    bed.StopService();
    bed.StartService(PcscTestBed::Readers::Renamed);
    bed.WaitForCard(0, true);
    bed.WaitForCard(1, true);
    reports.clear();
    second.Poke(0, "CCCC");
    EXPECT_EQ(Lire(), "CCCC");
    card.WriteCode("DDDD");
    EXPECT_EQ(second.Peek(0, 4), "DDDD");
    EXPECT_EQ(reports, Reports{});
}

// The card goes just before a session starts, before pcscd has noticed: the
// reconnection still succeeds, and the read finds no card. The line says so,
// rather than blaming the reader's driver.
TEST_F(PcscReaderTest, ACardTakenOutJustBeforeTheSessionIsSaidToBeTakenOut) {
    bed.StartService();
    VirtualCardProcess &virtualCard = bed.InsertCard(0, "1234");
    card.OpenReader();
    ASSERT_EQ(Lire(), "1234");

    virtualCard.Control("remove"); // not waiting for pcscd to see it
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lire(), "1234");
    const std::string message = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), CardMissing);
    // Should pcscd notice first after all, the session start says the reader
    // is empty, which is as true.
    EXPECT_TRUE(Contains(message, "taken out") || Contains(message, "no card in reader"))
        << message;
    EXPECT_FALSE(Contains(message, "driver")) << message;

    bed.WaitForCard(0, false);
    bed.ReinsertCard(0);
    reports.clear();
    EXPECT_EQ(Lire(), "1234");
    EXPECT_EQ(reports, Reports{});
}

// Each line also goes to the system's journal under the tool's name, where
// the user of a tool started from the menu finds it. Shown in a child that
// has a /dev of its own, whose /dev/log is a socket of this test.
TEST_F(PcscReaderTest, EachLineAlsoGoesToSyslogUnderTheProgramsName) {
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(result[0]);
        auto finish = [&](const std::string &text) {
            (void)!write(result[1], text.data(), text.size());
            _exit(0);
        };
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0)
            finish("error: cannot give the child a /dev of its own");
        const int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        if (log < 0 || bind(log, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            finish("error: cannot make /dev/log");
        // A connection to the system's journal, if one was made before the
        // fork, is dropped: syslog then connects again, to ours.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != result[1] && fd != log)
                close(fd);
        testing::internal::CaptureStderr();
        card.OpenReader(); // no service: one line
        const std::string line = testing::internal::GetCapturedStderr();
        char datagram[2048];
        const ssize_t got = recv(log, datagram, sizeof datagram, MSG_DONTWAIT);
        finish(line + "\n" + (got > 0 ? std::string(datagram, static_cast<std::size_t>(got)) : ""));
    }
    close(result[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_FALSE(text.starts_with("error")) << text;

    const std::string stderrLine = text.substr(0, text.find("\n\n"));
    const std::string logged = text.substr(text.find("\n\n") + 2);
    EXPECT_TRUE(Contains(stderrLine, "pcsc reader: PC/SC service not running: start pcscd"))
        << stderrLine;
    // <12>: the user facility, a warning. Then the date, and the program's
    // name: a library never calls openlog, which would impose its own.
    EXPECT_TRUE(logged.starts_with("<12>")) << logged;
    EXPECT_TRUE(Contains(logged, " pcsc_reader_test: pcsc reader: PC/SC service not running: "
                                 "start pcscd ["))
        << logged;
    EXPECT_EQ(logged.find('\n'), std::string::npos) << logged;
}
