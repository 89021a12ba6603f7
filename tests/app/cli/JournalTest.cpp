// The journal as text: its lines as CSV and back, a torn last line, and what
// makes a journal unreadable.
#include "Journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// The code has a comma and quotes and the detail a line break, so both need CSV quoting, and the
// entry takes two lines of the file. The hex field after the code holds its first four bytes.
const cli::JournalEntry Failed{"2026-12-19T16:55:03Z", "31 32 33 34", "a,\"b\"",
                               "61 2C 22 62",          "failed",      "the card was taken out\nearly"};

TEST(JournalTest, ALineIsQuotedAsCsvNeedsAndReadsBackTheSame) {
    // Inside a quoted field each quote is doubled, so a,"b" becomes "a,""b""". Fields without
    // special characters stay bare.
    EXPECT_EQ(cli::JournalLine(Failed),
              "2026-12-19T16:55:03Z,31 32 33 34,\"a,\"\"b\"\"\",61 2C 22 62,failed,"
              "\"the card was taken out\nearly\"\r\n");
    const cli::JournalEntry ok{"2026-12-19T16:56:00Z", "61 2C 22 62", "0001", "30 30 30 31", "ok", ""};
    const std::string text = std::string(cli::JournalHeader) + cli::JournalLine(Failed) +
                             cli::JournalLine(ok);
    const cli::JournalContents contents = cli::ParseJournal(text);
    ASSERT_EQ(contents.problem, "");
    EXPECT_TRUE(contents.hasHeader);
    ASSERT_EQ(contents.entries.size(), 2u);
    // Writing the parsed entry out again compares all six fields at once.
    EXPECT_EQ(cli::JournalLine(contents.entries[0]), cli::JournalLine(Failed));
    EXPECT_EQ(contents.entries[0].line, 2u);
    // The quoted line break counts as a line of the file.
    EXPECT_EQ(contents.entries[1].line, 4u);
    // With no torn end, the whole length is to be kept and tornLine is 0.
    EXPECT_EQ(contents.wholeBytes, text.size());
    EXPECT_EQ(contents.tornLine, 0u);
}

TEST(JournalTest, ATornLastLineIsReportedAndIgnoredNeverTheLinesBefore) {
    const std::string whole = std::string(cli::JournalHeader) + cli::JournalLine(Failed);
    const std::string line = cli::JournalLine(
        {"2026-12-19T16:56:00Z", "31 32 33 34", "0001", "30 30 30 31", "ok", ""});
    // Cut anywhere before its line end, even inside a quoted field.
    for (std::size_t cut = 1; cut < line.size() - 1; ++cut) {
        // The longest cut lacks just the CR LF. Its six fields are all there, yet it still counts
        // as torn, since only a line end completes an entry.
        const cli::JournalContents contents = cli::ParseJournal(whole + line.substr(0, cut));
        ASSERT_EQ(contents.problem, "") << cut;
        EXPECT_EQ(contents.entries.size(), 1u) << cut;
        EXPECT_EQ(contents.wholeBytes, whole.size()) << cut;
        EXPECT_EQ(contents.tornLine, 4u) << cut;
        EXPECT_EQ(contents.tornText, line.substr(0, cut)) << cut;
    }
    // A torn header: a journal with nothing in it yet.
    const cli::JournalContents header = cli::ParseJournal("time,before");
    // An unfinished header is no error, and 0 bytes are kept of it. The same text with a line end
    // would be refused.
    EXPECT_EQ(header.problem, "");
    EXPECT_EQ(header.wholeBytes, 0u);
    EXPECT_FALSE(header.hasHeader);
}

TEST(JournalTest, AJournalThatIsNotOursIsRefusedWithItsLine) {
    const std::string header = cli::JournalHeader;
    // These lines have their line ends, so they are refused where a torn one would be ignored. The
    // field count is checked before the header's names, and good lines around a bad one do not
    // save the journal.
    const struct {
        std::string text;
        const char *problem;
    } cases[] = {
        {"code,result\r\n", "line 1: 2 fields, not 6"},
        {"a,b,c,d,e,f\n", "line 1: not the journal's header (time,before_hex,code,code_hex,result,detail)"},
        {header + "t,b,c,h,ok,\r\nt,b,c,h,done,\r\nt,b,c,h,ok,\r\n",
         "line 3: the result \"done\" is none of ok, failed, skipped"},
        {header + "t,b,c,h,ok\r\n", "line 2: 5 fields, not 6"},
        {header + "t,b,\"c\"x,h,ok,\r\n", "line 2: text after a quoted field"},
        {header + "t,b,c\"x,h,ok,\r\n", "line 2: a quote inside a field that is not quoted"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cli::ParseJournal(c.text).problem, c.problem) << c.text;
}

TEST(JournalTest, TimesAreUtcInIso8601) {
    using namespace std::chrono;
    // Parts of a second are dropped, not rounded: 9.7 seconds give 09.
    EXPECT_EQ(cli::UtcTime(sys_days{2026y / 12 / 19} + 16h + 5min + 9s + 700ms),
              "2026-12-19T16:05:09Z");
    EXPECT_EQ(cli::UtcTime(sys_days{1970y / 1 / 1}), "1970-01-01T00:00:00Z");
}

} // namespace
