/*
 * Runs TCardAccess against a fake reader library that records each call and answers with results
 * set beforehand, so no device is needed. The usual path is to open the reader, start a session,
 * read or write codes, then close; the tests compare the recorded calls, the failure reports and
 * the text that comes back. The fake is one object shared by the tests, so its results and
 * recorded calls last until it is reset. The bound entries and the failure callback belong to the
 * card, so a test that replaces the card must bind it again, and set the callback again if it
 * wants reports.
 */
#include "FakeReader.h"

#include "card/CardAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The reports exactly as the operator sees them, in Windows-1252 bytes.
const std::string ReaderMissing = "Lecteur non pr\xE9sent";
// This report has no accent, unlike the other two, and the comparison is byte for byte.
const std::string SessionFailed = "Probleme";
const std::string CardMissing = "Carte non pr\xE9sente";

using Names = std::vector<std::string>;

class CardAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting comes first, so no result, fault or recorded call of an earlier test reaches
        // this one.
        Fake() = FakeReader{};
        Fake().BindTo(card.Library);
        card.OnFailure = [this](const std::string &report) { reports.push_back(report); };
    }

    std::vector<EntryCall> &Calls() { return Fake().calls; }
    // Finds the nth call of an entry, counting from 0. The countdown moves only on a matching
    // name, because && skips it otherwise. The reference points into the fake's list, so take it
    // after the last operation: a further call can move the list's elements.
    const EntryCall &Call(const std::string &entry, int nth = 0) {
        for (const EntryCall &call : Calls())
            if (call.entry == entry && nth-- == 0)
                return call;
        // Throwing ends the test with the entry's name, where returning a made-up call would let
        // later checks mislead.
        throw std::runtime_error("no call to " + entry);
    }
    // Built from the byte range and not from a C string, so zero bytes in what was sent stay in
    // the result.
    std::string Sent(const EntryCall &call) {
        return std::string(call.sent.begin(), call.sent.end());
    }

    TCardAccess card;
    std::vector<std::string> reports;
};

TEST(CardAccessState, EverythingIsZeroWhenCreated) {
    const TCardAccess card;
    EXPECT_EQ(card.Library.ReaderHandle, 0);
    EXPECT_EQ(card.Library.LibraryHandle, nullptr);
    EXPECT_EQ(card.Library.AC_Open, nullptr);
    EXPECT_EQ(card.Library.AC_ExchangeAPDU, nullptr);
    const auto *session = card.Session.Bytes;
    EXPECT_TRUE(std::all_of(session, session + sizeof card.Session, [](auto b) { return b == 0; }));
    // Looking at the structure as raw bytes covers all its fields without naming them.
    const auto *apdu = reinterpret_cast<const unsigned char *>(&card.Apdu);
    EXPECT_TRUE(std::all_of(apdu, apdu + sizeof card.Apdu, [](auto b) { return b == 0; }));
}

TEST_F(CardAccessTest, StartUpOpensStartsASessionAndReadsTheCode) {
    card.Session.Bytes[1] = 0x77; // left by the library: kept
    card.Session.Bytes[2] = 0x55; // reset before every start
    card.Session.Bytes[139] = 0x66;

    card.OpenReader();
    card.StartSession();
    const std::string code = card.ReadCode();

    EXPECT_EQ(Fake().EntryNames(), (Names{"AC_Open", "AC_StartSession", "AC_ExchangeAPDU"}));
    EXPECT_EQ(Call("AC_Open").openArgs, (std::array<std::int32_t, 2>{255, 15}));
    // Starting a session sets byte 0 to 11 and turns byte 2 from 0x55 to 0, while byte 1 goes
    // through with its 0x77.
    EXPECT_EQ(Call("AC_StartSession").session, (std::array<std::uint8_t, 4>{11, 0x77, 0, 0}));
    EXPECT_EQ(card.Session.Bytes[139], 0x66);
    const EntryCall &read = Call("AC_ExchangeAPDU");
    // A read is instruction 1. It sends no data (Lc 0) and asks for four bytes back (Le 4).
    EXPECT_EQ(std::vector<int>({read.cla, read.ins, read.p1, read.p2, read.lc, read.le}),
              std::vector<int>({0, 1, 0, 0, 0, 4}));
    EXPECT_EQ(code, "1234");
    EXPECT_TRUE(reports.empty());
}

// One result of AC_Open, the handle that must come of it, and whether it counts as a failure.
struct HandleCase {
    std::int32_t openResult;
    std::int32_t handle;
    bool reported;
};

class CardHandleTest : public CardAccessTest, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(CardHandleTest, EveryEntryGetsTheLowByteOfTheOpenResult) {
    Fake().openResult = GetParam().openResult;
    card.OpenReader();
    card.StartSession();
    card.ReadCode();
    card.WriteCode("9999");
    card.CloseReader();

    // AC_Open is left out because the handle exists only once it has returned.
    for (const EntryCall &call : Calls()) {
        if (call.entry != "AC_Open") {
            EXPECT_EQ(call.handle, GetParam().handle) << call.entry;
        }
    }
    EXPECT_EQ(card.Library.ReaderHandle, GetParam().handle);
    // Only the opening can fail here, since the fake's other results keep their defaults. So there
    // is one report at most, even though the later steps run with the handle of a failed open.
    EXPECT_EQ(reports, GetParam().reported ? Names{ReaderMissing} : Names{});
}

// The handle is the result's low byte: 300 is 0x12C, which gives 0x2C, or 44, and -256 gives 0.
// Failure goes by the sign of the full result and not by the handle: 255 and -1 both give 255, but
// only -1 is reported.
INSTANTIATE_TEST_SUITE_P(OpenResults, CardHandleTest,
                         ::testing::Values(HandleCase{1, 1, false}, HandleCase{300, 44, false},
                                           HandleCase{255, 255, false}, HandleCase{-1, 255, true},
                                           HandleCase{-256, 0, true},
                                           HandleCase{INT32_MIN, 0, true}));

TEST_F(CardAccessTest, EveryStepRunsAfterAFailureAndEachFailureIsReportedOnce) {
    // Three different negative values, because any result below zero is a failure, not just -1.
    Fake().openResult = -1;
    Fake().sessionResult = -5;
    Fake().exchangeResult = -2;

    card.OpenReader();
    card.StartSession();
    card.ReadCode();
    EXPECT_EQ(reports, (Names{ReaderMissing, SessionFailed, CardMissing}));

    reports.clear();
    card.WriteCode("5678");
    card.ReadCode();
    EXPECT_EQ(reports, (Names{CardMissing, CardMissing}));
    // The failed opening and session stop nothing: each later operation still reaches the library.
    EXPECT_EQ(Fake().EntryNames(), (Names{"AC_Open", "AC_StartSession", "AC_ExchangeAPDU",
                                          "AC_ExchangeAPDU", "AC_ExchangeAPDU"}));
}

// What each operation returns is what it reported: true exactly when no
// report was given.
TEST_F(CardAccessTest, EachOperationReturnsWhetherItSucceeded) {
    struct Case {
        std::int32_t open, session, exchange;
        std::vector<std::string> missing;
        std::vector<bool> results; // open, session, read, write
    };
    // In the last case the results are all good but two entries are missing, and a missing entry
    // counts as a failure of the operations that need it.
    const Case cases[] = {
        {1, 0, 0, {}, {true, true, true, true}},
        {0, 7, 3, {}, {true, true, true, true}}, // zero and above are successes
        {-1, -5, -2, {}, {false, false, false, false}},
        {1, -1, 0, {}, {true, false, true, true}},
        {1, 0, -1, {}, {true, true, false, false}},
        {1, 0, 0, {"AC_Open", "AC_ExchangeAPDU"}, {false, true, false, false}},
    };
    for (const Case &c : cases) {
        Fake() = FakeReader{};
        Fake().openResult = c.open;
        Fake().sessionResult = c.session;
        Fake().exchangeResult = c.exchange;
        // The new card has neither entries nor a callback, so binding and OnFailure have to follow
        // this line.
        card = TCardAccess{};
        Fake().BindTo(card.Library, c.missing);
        std::vector<bool> reported;
        // Marks the newest element, so a false must be pushed before each operation. Without it a
        // report would be put down to the operation before, or touch an empty vector at the first
        // one.
        card.OnFailure = [&](const std::string &) { reported.back() = true; };

        std::vector<bool> results;
        const auto step = [&](bool result) { results.push_back(result); };
        std::string code;
        reported.push_back(false);
        step(card.OpenReader());
        reported.push_back(false);
        step(card.StartSession());
        reported.push_back(false);
        // This form of ReadCode puts the text in its argument and returns whether the read
        // succeeded.
        step(card.ReadCode(code));
        reported.push_back(false);
        step(card.WriteCode("5678"));

        EXPECT_EQ(results, c.results) << "open " << c.open << ", session " << c.session
                                      << ", exchange " << c.exchange;
        // Success and report must be opposites for each operation, so an operation that fails
        // silently or reports and still returns true is caught.
        for (std::size_t i = 0; i < results.size(); ++i)
            EXPECT_NE(results[i], reported[i]) << "operation " << i;
    }
}

// A fault names its entry in a field of its own, whatever its text says.
TEST_F(CardAccessTest, AFaultCarriesTheNameOfTheEntryThatFaulted) {
    // Each operation runs on a newly bound card with no step before it. CloseReader appears twice
    // because it calls two entries, and either can fault.
    const std::pair<const char *, void (*)(TCardAccess &)> cases[] = {
        {"AC_Open", [](TCardAccess &c) { c.OpenReader(); }},
        {"AC_StartSession", [](TCardAccess &c) { c.StartSession(); }},
        {"AC_ExchangeAPDU", [](TCardAccess &c) { c.WriteCode("5678"); }},
        {"AC_EndSession", [](TCardAccess &c) { c.CloseReader(); }},
        {"AC_Close", [](TCardAccess &c) { c.CloseReader(); }},
    };
    for (const auto &[entry, operation] : cases) {
        Fake() = FakeReader{};
        card = TCardAccess{};
        Fake().BindTo(card.Library);
        // The fault is set after the fake is reset, as the reset would clear it.
        Fake().faultEntry = entry;
        Fake().faultKind = "access";
        try {
            operation(card);
            // Reached only if the operation returned normally. It records the failure and lets the
            // other entries be tried.
            ADD_FAILURE() << entry << ": no fault";
        } catch (const ReaderFault &fault) {
            EXPECT_EQ(fault.Entry(), entry);
            // The literal is split after \xE9 because the following e is a hex digit and would be
            // taken into the escape.
            EXPECT_NE(std::string(fault.what()).find("(entr\xE9" "e "s + entry + ")"),
                      std::string::npos)
                << fault.what();
        }
    }
}

TEST_F(CardAccessTest, AFailedReadStillRefreshesFromWhatReplyDataHolds) {
    card.OpenReader();
    card.StartSession();
    // This good read leaves 1234 in ReplyData, which the failed read below then shows again.
    ASSERT_EQ(card.ReadCode(), "1234");

    Fake().exchangeResult = -1;
    card.Apdu.ReplyData[4] = '9'; // a fifth byte never shows
    EXPECT_EQ(card.ReadCode(), "1234");
    EXPECT_EQ(reports, Names{CardMissing});
    // The planted 9 is gone: index 4 is zero after the read, so the text ends after four bytes at
    // most.
    EXPECT_EQ(card.Apdu.ReplyData[4], 0);
}

TEST_F(CardAccessTest, TheTextEndsAtTheFirstZeroByteOfTheCode) {
    // A zero in front gives an empty text even with digits behind it. Bytes from 0x80 up come
    // through unchanged.
    const std::vector<std::pair<std::array<std::uint8_t, 4>, std::string>> cases{
        {{'7', 0, '9', '9'}, "7"},
        {{0, '1', '2', '3'}, ""},
        {{'A', 'B', 'C', 0}, "ABC"},
        {{0xE9, 0x80, 'x', 0xFF}, "\xE9\x80x\xFF"},
    };
    for (const auto &[bytes, text] : cases) {
        Fake().card = bytes;
        EXPECT_EQ(card.ReadCode(), text);
    }
}

TEST_F(CardAccessTest, WriteSendsTheTextWithItsZeroOverWhatSendDataHeld) {
    struct Case {
        std::vector<std::string> earlierWrites;
        std::string text;
        std::string sent;
        std::string readBack;
    };
    // The text and its closing zero go over the old buffer, and the rest stays. After WXYZ,
    // writing AB changes three bytes and leaves Z, so AB, 0, Z is sent. After ABCDEFGH, writing Q
    // leaves C and D in places three and four. The s suffix keeps the zeros inside these literals.
    const std::vector<Case> cases{
        {{}, "5678", "5678", "5678"},
        {{}, "ABCDEF", "ABCD", "ABCD"},
        {{}, "AB", "AB\0\0"s, "AB"},
        {{"WXYZ"}, "AB", "AB\0Z"s, "AB"},
        {{"WXYZ"}, "", "\0XYZ"s, ""},
        {{"WXYZ", "ABCDEFGH"}, "Q", "Q\0CD"s, "Q"},
    };
    for (const Case &c : cases) {
        Fake() = FakeReader{};
        card = TCardAccess{};
        Fake().BindTo(card.Library);
        for (const std::string &earlier : c.earlierWrites)
            card.WriteCode(earlier);
        // Drops the earlier writes, so that the first exchange found below is the write under
        // test.
        Calls().clear();

        card.WriteCode(c.text);
        const std::string shown = card.ReadCode();

        const EntryCall &write = Call("AC_ExchangeAPDU");
        // A write is instruction 2 and sends four bytes whatever the text's length, with no reply
        // data asked for.
        EXPECT_EQ(std::vector<int>({write.cla, write.ins, write.p1, write.p2, write.lc, write.le}),
                  std::vector<int>({0, 2, 0, 0, 4, 0}));
        EXPECT_EQ(Sent(write), c.sent) << "writing \"" << c.text << "\"";
        EXPECT_EQ(shown, c.readBack) << "writing \"" << c.text << "\"";
    }
}

TEST_F(CardAccessTest, ALongTextStaysInsideSendData) {
    // These marks in the neighbouring fields would change if a long text ran over the end of
    // SendData.
    card.Apdu.ReplyData[0] = 0xAB;
    std::fill(std::begin(card.Apdu.Tail), std::end(card.Apdu.Tail), 0xCD);

    // 255 characters just fit with their closing zero at index 255, 256 is the first length that
    // is cut, and 1000 is far beyond.
    for (const std::size_t length : {255u, 256u, 1000u}) {
        const std::string text(length, 'x');
        card.WriteCode(text);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(card.Apdu.SendData), 255), text.substr(0, 255));
        EXPECT_EQ(card.Apdu.SendData[255], 0);
        EXPECT_EQ(card.Apdu.ReplyData[0], 0xAB);
        EXPECT_TRUE(std::all_of(std::begin(card.Apdu.Tail), std::end(card.Apdu.Tail),
                                [](auto b) { return b == 0xCD; }));
    }
    EXPECT_EQ(Sent(Call("AC_ExchangeAPDU")), "xxxx");
}

TEST_F(CardAccessTest, LireStartsANewSessionEachTimeAndNeverEndsOne) {
    card.OpenReader();
    // Three rounds of session and read, with no close between them, must give three starts and no
    // end.
    for (int i = 0; i < 3; ++i) {
        card.StartSession();
        card.ReadCode();
    }
    const Names names = Fake().EntryNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "AC_StartSession"), 3);
    EXPECT_EQ(std::count(names.begin(), names.end(), "AC_EndSession"), 0);
}

TEST_F(CardAccessTest, CloseEndsTheSessionThenClosesTheReader) {
    Fake().openResult = 300;
    card.OpenReader();
    // Forgets the opening, so the list below holds only what closing calls, in order.
    Calls().clear();
    card.CloseReader();
    EXPECT_EQ(Fake().EntryNames(), (Names{"AC_EndSession", "AC_Close"}));
    EXPECT_EQ(Call("AC_Close").handle, 44);
    EXPECT_TRUE(reports.empty());
}

TEST_F(CardAccessTest, AMissingEntryIsNeverCalled) {
    struct Case {
        std::string missing;
        Names reports;
        Names calls;
    };
    // The sequence below makes three exchanges, a read, a write and a read, hence three reports
    // when that entry is missing. Without AC_EndSession or AC_Close nothing is reported, and
    // closing still calls the other of the two.
    const std::vector<Case> cases{
        {"AC_Open", {ReaderMissing}, {"AC_StartSession", "AC_ExchangeAPDU", "AC_ExchangeAPDU",
                                      "AC_ExchangeAPDU", "AC_EndSession", "AC_Close"}},
        {"AC_StartSession", {SessionFailed},
         {"AC_Open", "AC_ExchangeAPDU", "AC_ExchangeAPDU", "AC_ExchangeAPDU", "AC_EndSession",
          "AC_Close"}},
        {"AC_ExchangeAPDU", {CardMissing, CardMissing, CardMissing},
         {"AC_Open", "AC_StartSession", "AC_EndSession", "AC_Close"}},
        {"AC_EndSession", {}, {"AC_Open", "AC_StartSession", "AC_ExchangeAPDU", "AC_ExchangeAPDU",
                              "AC_ExchangeAPDU", "AC_Close"}},
        {"AC_Close", {}, {"AC_Open", "AC_StartSession", "AC_ExchangeAPDU", "AC_ExchangeAPDU",
                         "AC_ExchangeAPDU", "AC_EndSession"}},
    };
    for (const Case &c : cases) {
        Fake() = FakeReader{};
        card = TCardAccess{};
        // Replacing the card dropped the callback the fixture had set.
        card.OnFailure = [this](const std::string &report) { reports.push_back(report); };
        reports.clear();
        Fake().BindTo(card.Library, {c.missing});

        card.OpenReader();
        card.StartSession();
        card.ReadCode();
        card.WriteCode("5678");
        card.ReadCode();
        card.CloseReader();

        EXPECT_EQ(reports, c.reports) << "without " << c.missing;
        EXPECT_EQ(Fake().EntryNames(), c.calls) << "without " << c.missing;
    }
}

TEST(CardAccessUnbound, CloseBeforeBindCallsNothingAndReportsNothing) {
    // The fake still holds the calls of whichever test ran before, and this test expects none.
    Fake() = FakeReader{};
    TCardAccess card;
    int reports = 0;
    card.OnFailure = [&](const std::string &) { ++reports; };
    card.Library.Bind(); // nothing loaded: binds nothing
    card.CloseReader();
    EXPECT_EQ(card.Library.AC_Close, nullptr);
    EXPECT_TRUE(Fake().calls.empty());
    EXPECT_EQ(reports, 0);
}

TEST(CardAccessUnbound, FailuresWithoutAnOwnerAreDropped) {
    TCardAccess card; // no entries bound, no OnFailure assigned
    card.OpenReader();
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "");
    // The handle was 0 and is now 255, the low byte of -1, so a missing AC_Open leaves the same
    // handle as an open that returned -1.
    EXPECT_EQ(card.Library.ReaderHandle, 255);
}

} // namespace
