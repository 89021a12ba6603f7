// quorvaine-cli's commands over reader entries that record every call: the
// tool's order of calls, what it prints, and each failure's status and line.
#include "CliCommand.h"

#include "RecordingEntries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// A card that keeps its code whatever is written.
std::int32_t AC_CALL IgnoreWrites(std::int32_t, TApduRecord *apdu) {
    // Only a read fills the reply, yet both kinds of exchange return 0. A write thus looks
    // successful while the next read still gives "9999", which only a comparison of the two codes
    // can notice.
    if (apdu->INS == InsReadCode)
        std::memcpy(apdu->ReplyData, "9999", 4);
    return 0;
}

// Runs the whole command in-process: Run hands cli::Run the current loader and a console that
// collects its text, and the entries log into the one shared Recorder. A test sets the recorder's
// results or replaces the loader first, then checks the status, the text and the calls.
class CliCommandTest : public ::testing::Test {
  protected:
    // The recorder is global and outlives each test, so calls and results left by the last one
    // must go. Loops over cases call this again for each case; it leaves out and err alone, so
    // they clear those themselves.
    void SetUp() override { Recorder() = RecordingEntries{}; }

    int Run(const std::vector<std::string> &arguments) {
        // Both sinks append, so text from several runs piles up until a test clears it.
        const cli::Console console{[this](const std::string &text) { out += text; },
                                   [this](const std::string &text) { err += text; }};
        return cli::Run(arguments, load, console);
    }

    Names Calls() const {
        Names names;
        for (const EntryCall &call : Recorder().calls)
            names.push_back(call.entry);
        return names;
    }

    // A member, so that a test can replace it before Run. Each test gets a new fixture object and
    // with it this default again.
    cli::LibraryLoader load = [](TReaderLibrary &library, std::string &) {
        Recorder().BindTo(library);
        return true;
    };
    std::string out, err;
};

// Also what a failed exchange must show: the session is still ended and the reader closed.
const Names FullSequence = {"AC_Open", "AC_StartSession", "AC_ExchangeAPDU", "AC_EndSession",
                            "AC_Close"};

TEST_F(CliCommandTest, ReadCallsTheEntriesInTheToolsOrderAndPrintsTheCode) {
    // In Windows-1252, 0xE9 is é and 0x80 is €, so the card's four bytes become seven in UTF-8,
    // before the newline.
    Recorder().card = {0xE9, 0x80, '1', '2'};
    EXPECT_EQ(Run({"read"}), cli::Success);
    EXPECT_EQ(Calls(), FullSequence);
    EXPECT_EQ(Recorder().calls[2].ins, InsReadCode);
    // The literal is split because a hex escape takes in every hex digit that follows: \xAC12
    // would be read as one escape.
    EXPECT_EQ(out, "\xC3\xA9\xE2\x82\xAC"
                   "12\n"); // é€12 in UTF-8
    EXPECT_EQ(err, "");
}

TEST_F(CliCommandTest, ReadHexPrintsAllFourBytes) {
    // Past the zero that ends a short code too: the card's whole memory.
    Recorder().card = {0xE9, 0x80, 0x00, 'x'};
    // The x is 0x78; seeing it after 00 shows that the output does not stop at the zero.
    EXPECT_EQ(Run({"read", "--hex"}), cli::Success);
    EXPECT_EQ(out, "E9 80 00 78\n");
}

TEST_F(CliCommandTest, WriteSendsTheWindowsBytesThenReadsTheCardBack) {
    struct Case {
        const char *typed; // UTF-8, as on the command line
        // Cases with zeros give the length 4, since a string built from a plain literal would end
        // at the first zero and never equal four recorded bytes.
        std::string sent;  // the first four bytes of SendData
    };
    const Case cases[] = {
        {"5678", "5678"},
        {"\xC3\xA9\xE2\x82\xAC"
         "1",
         std::string("\xE9\x80"
                     "1\0",
                     4)},   // é€1
        {"123456", "1234"}, // four characters kept
        {"\xC4\x81"
         "b",
         std::string("?b\0\0", 4)},                      // ā: not in the code page
        {"\xF0\x9F\x98\x80", std::string("?\0\0\0", 4)}, // an emoji is one '?'
        {"\xFF"
         "a",
         std::string("?a\0\0", 4)},       // not UTF-8
        {"-12", std::string("-12\0", 4)}, // after --
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        out.clear();
        err.clear();
        // The -- makes "-12" a text to write, not an option. Success also needs the read after the
        // write to give the same code back.
        EXPECT_EQ(Run({"write", "--", c.typed}), cli::Success) << err;
        EXPECT_EQ(Calls(), (Names{"AC_Open", "AC_StartSession", "AC_ExchangeAPDU",
                                  "AC_ExchangeAPDU", "AC_EndSession", "AC_Close"}));
        // Stops the test here if calls are absent, because the lines below index into the list.
        ASSERT_EQ(Recorder().calls.size(), 6u);
        EXPECT_EQ(Recorder().calls[2].ins, InsWriteCode);
        EXPECT_EQ(std::string(Recorder().calls[2].sent.begin(), Recorder().calls[2].sent.end()),
                  c.sent);
        EXPECT_EQ(Recorder().calls[3].ins, InsReadCode);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
}

TEST_F(CliCommandTest, EachFailureHasItsStatusItsLineAndClosesWhatWasOpened) {
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::int32_t openResult, sessionResult, exchangeResult;
        int status;
        std::string line;
        Names calls;
    };
    // A session that fails to start is still ended and the reader closed, but nothing is
    // exchanged. A failed open is followed by no call at all.
    const Names opened = {"AC_Open", "AC_StartSession", "AC_EndSession", "AC_Close"};
    const Case cases[] = {
        {"no reader",
         {"read"},
         -1,
         0,
         0,
         cli::NoReader,
         "quorvaine-cli: Lecteur non pr\xC3\xA9sent: the reader library could not open a reader; "
         "is it plugged in?\n",
         {"AC_Open"}},
        {"no session",
         {"read"},
         1,
         -1,
         0,
         cli::NoSession,
         "quorvaine-cli: Probleme: the card session did not start; is a card in the reader?\n",
         opened},
        {"read failed",
         {"read"},
         1,
         0,
         -1,
         cli::CardFailed,
         "quorvaine-cli: Carte non pr\xC3\xA9sente: reading the card's code failed\n",
         FullSequence},
        {"write failed",
         {"write", "5678"},
         1,
         0,
         -1,
         cli::CardFailed,
         "quorvaine-cli: Carte non pr\xC3\xA9sente: writing the code to the card failed\n",
         FullSequence},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Set after SetUp, which replaces the whole recorder, results included.
        Recorder().openResult = c.openResult;
        Recorder().sessionResult = c.sessionResult;
        Recorder().exchangeResult = c.exchangeResult;
        out.clear();
        err.clear();
        EXPECT_EQ(Run(c.arguments), c.status);
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(out, "");
        // For the failed write this also proves that no read back follows: FullSequence has one
        // exchange, where a good write has two.
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(CliCommandTest, NoLibraryCallsNothing) {
    // The loader's reason must reach the user: it is the part in parentheses at the end of the
    // line.
    load = [](TReaderLibrary &, std::string &why) {
        why = "ACSR2032.DLL: cannot open shared object file";
        return false;
    };
    EXPECT_EQ(Run({"read"}), cli::NoLibrary);
    EXPECT_EQ(err, "quorvaine-cli: Fichier ACSR2032.DLL introuvable: no reader library to load "
                   "(ACSR2032.DLL: cannot open shared object file)\n");
    EXPECT_TRUE(Calls().empty());
}

TEST_F(CliCommandTest, ACardHoldingSomethingElseAfterTheWriteFails) {
    load = [](TReaderLibrary &library, std::string &) {
        Recorder().BindTo(library);
        // Must come after BindTo, which binds this entry too and would put the recorder's own
        // back.
        library.AC_ExchangeAPDU = IgnoreWrites;
        return true;
    };
    EXPECT_EQ(Run({"write", "\xE2\x82\xAC"
                            "1"}),
              cli::WrongCode);
    EXPECT_EQ(err, "quorvaine-cli: the card holds \"9999\" after writing \"\xE2\x82\xAC"
                   "1\"\n");
}

TEST_F(CliCommandTest, ABadCommandLineTouchesNoReader) {
    // In order: no command, an unknown one, an argument too many, no text, two texts, an option
    // that write does not take, and an option before the command.
    const std::vector<std::string> lines[] = {
        {},
        {"lire"},
        {"read", "extra"},
        {"write"},
        {"write", "1", "2"},
        {"write", "--hex", "1"},
        {"--verbose", "read"},
    };
    for (const auto &line : lines) {
        SetUp();
        err.clear();
        EXPECT_EQ(Run(line), cli::Usage);
        // Looks only for the pointer to --help, so the rest of each message may differ.
        EXPECT_NE(err.find("quorvaine-cli --help"), std::string::npos) << err;
        EXPECT_TRUE(Calls().empty());
    }
    out.clear();
    EXPECT_EQ(Run({"--help"}), cli::Success);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // help begins.
    EXPECT_EQ(out.rfind("Usage: quorvaine-cli read [--hex]\n", 0), 0u) << out;
    EXPECT_TRUE(Calls().empty());
}

} // namespace
