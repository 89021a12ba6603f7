// quorvaine-cli's commands over reader entries that record every call: the
// tool's order of calls, what it prints, and each failure's status and line.
#include "CliCommand.h"

#include "FakeReader.h"
#include "TerminalText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// A card that keeps its code whatever is written.
std::int32_t AC_CALL IgnoreWrites(std::int32_t, TApduRecord *apdu) {
    if (apdu->INS == InsReadCode)
        std::memcpy(apdu->ReplyData, "9999", 4);
    return 0;
}

class CliCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { Fake() = FakeReader{}; }

    int Run(const std::vector<std::string> &arguments) {
        const cli::Console console{[this](const std::string &text) {
                                       out += text;
                                       return outWorks;
                                   },
                                   [this](const std::string &text) {
                                       err += text;
                                       return errWorks;
                                   }};
        return cli::Run(arguments, load, console);
    }

    Names Calls() const {
        Names names;
        for (const EntryCall &call : Fake().calls)
            names.push_back(call.entry);
        return names;
    }

    cli::LibraryLoader load = [](TReaderLibrary &library, std::string &) {
        Fake().BindTo(library);
        return true;
    };
    std::string out, err;
    bool outWorks = true, errWorks = true; // false: as over a full disk
};

const Names FullSequence = {"AC_Open", "AC_StartSession", "AC_ExchangeAPDU", "AC_EndSession",
                            "AC_Close"};

TEST_F(CliCommandTest, ReadCallsTheEntriesInTheToolsOrderAndPrintsTheCode) {
    Fake().card = {0xE9, 0x80, '1', '2'};
    EXPECT_EQ(Run({"read"}), cli::Success);
    EXPECT_EQ(Calls(), FullSequence);
    EXPECT_EQ(Fake().calls[2].ins, InsReadCode);
    EXPECT_EQ(out, "\xC3\xA9\xE2\x82\xAC"
                   "12\n"); // é€12 in UTF-8
    EXPECT_EQ(err, "");
}

TEST_F(CliCommandTest, ReadHexPrintsAllFourBytes) {
    // Past the zero that ends a short code too: the card's whole memory.
    Fake().card = {0xE9, 0x80, 0x00, 'x'};
    EXPECT_EQ(Run({"read", "--hex"}), cli::Success);
    EXPECT_EQ(out, "E9 80 00 78\n");
}

TEST_F(CliCommandTest, WriteSendsTheWindowsBytesThenReadsTheCardBack) {
    struct Case {
        const char *typed; // UTF-8, as on the command line
        std::string sent;  // the first four bytes of SendData
    };
    const Case cases[] = {
        {"5678", "5678"},
        {"\xC3\xA9\xE2\x82\xAC"
         "1",
         std::string("\xE9\x80"
                     "1\0",
                     4)},                           // é€1
        {"-12", std::string("-12\0", 4)},           // after --
        {"", std::string("\0\0\0\0", 4)},           // a fresh record: zeros after the zero
        {"\xC2\x81", std::string("\x81\0\0\0", 4)}, // U+0081 stands for the byte 0x81
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        out.clear();
        err.clear();
        EXPECT_EQ(Run({"write", "--", c.typed}), cli::Success) << err;
        EXPECT_EQ(Calls(), (Names{"AC_Open", "AC_StartSession", "AC_ExchangeAPDU",
                                  "AC_ExchangeAPDU", "AC_EndSession", "AC_Close"}));
        ASSERT_EQ(Fake().calls.size(), 6u);
        EXPECT_EQ(Fake().calls[2].ins, InsWriteCode);
        EXPECT_EQ(std::string(Fake().calls[2].sent.begin(), Fake().calls[2].sent.end()), c.sent);
        EXPECT_EQ(Fake().calls[3].ins, InsReadCode);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
}

// A code the card would not hold as typed is refused with nothing written,
// unless --replace asks for the window's way, which then says what it wrote.
TEST_F(CliCommandTest, ACodeTheCardCannotHoldIsRefusedOrReplacedOnRequest) {
    struct Case {
        std::string typed;
        std::string why;  // the refusal's reason
        std::string sent; // with --replace
        std::string shown;
    };
    const Case cases[] = {
        {"\xCE\xA9"
         "123",
         "\"\xCE\xA9\" (U+03A9, character 1) has no Windows-1252 byte", "?123", "?123"},
        {"\xE9t\xE9", "byte 0xE9 (character 1) is not UTF-8 text", std::string("?t?\0", 4), "?t?"},
        {"ABCDEFGH", "it has 8 characters, more than the card's 4", "ABCD", "ABCD"},
        {"a\xF0\x9F\x98\x80",
         "\"\xF0\x9F\x98\x80\" (U+1F600, character 2) has no Windows-1252 byte",
         std::string("a?\0\0", 4), "a?"},
        {"ab\xC2\x85", "a control character (U+0085, character 3) has no Windows-1252 byte",
         std::string("ab?\0", 4), "ab?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        out.clear();
        err.clear();
        EXPECT_EQ(Run({"write", c.typed}), cli::Usage);
        EXPECT_EQ(err, "quorvaine-cli: the code is refused and nothing is written: " + c.why +
                           " (--replace writes it as the window does)\n");
        EXPECT_TRUE(Calls().empty());

        SetUp();
        err.clear();
        EXPECT_EQ(Run({"write", "--replace", c.typed}), cli::Success) << err;
        ASSERT_EQ(Fake().calls.size(), 6u);
        EXPECT_EQ(std::string(Fake().calls[2].sent.begin(), Fake().calls[2].sent.end()), c.sent);
        EXPECT_EQ(err, "quorvaine-cli: --replace: writing \"" + c.shown +
                           "\", not the code as typed: " + c.why + "\n");
        EXPECT_EQ(out, "");
    }
    // An exact code says nothing, with the option or without.
    SetUp();
    err.clear();
    EXPECT_EQ(Run({"write", "--replace", "1234"}), cli::Success);
    EXPECT_EQ(err, "");
}

// A text that cannot be written is a failure of its own: a script must not
// take a missing code for the card's.
TEST_F(CliCommandTest, OutputThatCannotBeWrittenIsAFailure) {
    outWorks = false;
    EXPECT_EQ(Run({"read"}), cli::OutputLost);
    EXPECT_EQ(err, "quorvaine-cli: cannot write to standard output\n");
    EXPECT_EQ(Calls(), FullSequence);
    err.clear();
    EXPECT_EQ(Run({"--help"}), cli::OutputLost);
    EXPECT_EQ(err, "quorvaine-cli: cannot write to standard output\n");

    // Standard error: a success that had something to say is not one; a
    // failure keeps the status that says what failed.
    outWorks = true;
    errWorks = false;
    SetUp();
    EXPECT_EQ(Run({"write", "--replace", "ABCDE"}), cli::OutputLost);
    EXPECT_EQ(Fake().calls.size(), 6u);
    SetUp();
    Fake().exchangeResult = -1;
    EXPECT_EQ(Run({"read"}), cli::CardFailed);
    EXPECT_EQ(Run({"write", "ABCDE"}), cli::Usage);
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
        Fake().openResult = c.openResult;
        Fake().sessionResult = c.sessionResult;
        Fake().exchangeResult = c.exchangeResult;
        out.clear();
        err.clear();
        EXPECT_EQ(Run(c.arguments), c.status);
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(out, "");
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(CliCommandTest, NoLibraryCallsNothing) {
    load = [](TReaderLibrary &, std::string &why) {
        why = "ACSR2032.DLL: cannot open shared object file";
        return false;
    };
    EXPECT_EQ(Run({"read"}), cli::NoLibrary);
    EXPECT_EQ(err, "quorvaine-cli: Fichier ACSR2032.DLL introuvable: no reader library to load "
                   "(ACSR2032.DLL: cannot open shared object file)\n");
    EXPECT_TRUE(Calls().empty());
}

// A fault inside any entry: one line naming it, the reader closed by the
// entries that did not fault (none after the open itself), and status 8.
TEST_F(CliCommandTest, AFaultInsideAnEntryGivesOneLineClosesWhatItCanAndItsStatus) {
    struct Case {
        const char *entry;
        Names calls;
    };
    const Case cases[] = {
        {"AC_Open", {"AC_Open"}},
        {"AC_StartSession", {"AC_Open", "AC_StartSession", "AC_EndSession", "AC_Close"}},
        {"AC_ExchangeAPDU", FullSequence},
        {"AC_EndSession", FullSequence},
        {"AC_Close", FullSequence},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        SetUp();
        out.clear();
        err.clear();
        // The entry records its call, then faults as a broken reader library does.
        Fake().faultEntry = c.entry;
        Fake().faultKind = "access";
        EXPECT_EQ(Run({"read"}), cli::Fault);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err.rfind("quorvaine-cli: the reader library faulted: ", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_NE(err.find(c.entry), std::string::npos) << err;
        // UTF-8, not the fault text's Windows-1252 bytes.
        EXPECT_EQ(CodeBytes(err).find('?'), std::string::npos) << err;
    }
}

TEST_F(CliCommandTest, ACardHoldingSomethingElseAfterTheWriteFails) {
    load = [](TReaderLibrary &library, std::string &) {
        Fake().BindTo(library);
        library.AC_ExchangeAPDU = IgnoreWrites;
        return true;
    };
    EXPECT_EQ(Run({"write", "\xE2\x82\xAC"
                            "1"}),
              cli::WrongCode);
    EXPECT_EQ(err, "quorvaine-cli: the card holds \"9999\" after writing \"\xE2\x82\xAC"
                   "1\"\n");
}

// A stop request that came during a card operation: the command goes no
// further, the session is ended and the reader closed, and only then is the
// request let go, with nothing said.
TEST_F(CliCommandTest, AStopRequestEndsTheCommandOnceTheReaderIsClosed) {
    struct Case {
        std::vector<std::string> arguments;
        std::size_t callsBeforeStop; // the request comes during this many calls
        Names calls;
    };
    const Names openOnly = {"AC_Open", "AC_EndSession", "AC_Close"};
    const Names sessionOnly = {"AC_Open", "AC_StartSession", "AC_EndSession", "AC_Close"};
    const Case cases[] = {
        {{"write", "5678"}, 1, openOnly},
        {{"write", "5678"}, 2, sessionOnly},
        {{"write", "5678"}, 3, FullSequence}, // the write done, not read back
        {{"read"}, 1, openOnly},
        {{"read"}, 3, FullSequence}, // read, not printed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments[0] + " stopped after " + std::to_string(c.callsBeforeStop));
        SetUp();
        out.clear();
        err.clear();
        std::vector<std::string> steps;
        const cli::StopRequests stop{
            [&] { steps.push_back("hold after " + std::to_string(Calls().size())); },
            [&] { return Calls().size() >= c.callsBeforeStop; },
            [&] { steps.push_back("release after " + std::to_string(Calls().size())); }};
        EXPECT_EQ(cli::Run(c.arguments, load,
                           {[this](const std::string &text) { return out += text, true; },
                            [this](const std::string &text) { return err += text, true; }},
                           stop),
                  cli::Stopped);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(steps, (Names{"hold after 0", "release after " + std::to_string(c.calls.size())}));
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
    // Without one, each path releases once the reader is closed, or when it
    // did not open.
    for (const std::int32_t openResult : {1, -1}) {
        SetUp();
        Fake().openResult = openResult;
        int released = 0;
        const cli::StopRequests none{nullptr, [] { return false; }, [&] { ++released; }};
        const int status = cli::Run({"read"}, load,
                                    {[](const std::string &) { return true; },
                                     [](const std::string &) { return true; }},
                                    none);
        EXPECT_EQ(status, openResult < 0 ? cli::NoReader : cli::Success);
        EXPECT_EQ(released, 1);
    }
}

TEST_F(CliCommandTest, ABadCommandLineTouchesNoReader) {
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
        EXPECT_NE(err.find("quorvaine-cli --help"), std::string::npos) << err;
        EXPECT_TRUE(Calls().empty());
    }
    out.clear();
    EXPECT_EQ(Run({"--help"}), cli::Success);
    EXPECT_EQ(out.rfind("Usage: quorvaine-cli read [--hex]\n", 0), 0u) << out;
    EXPECT_TRUE(Calls().empty());
}

} // namespace
