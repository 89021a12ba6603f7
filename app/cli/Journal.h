// A run's journal as text: CSV (RFC 4180: CR LF line ends, a field quoted
// when it holds a comma, a quote or a line break, quotes doubled), UTF-8, a
// header then one line per card. What is on disk is JournalFile's.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr char JournalHeader[] = "time,before_hex,code,code_hex,result,detail\r\n";

namespace JournalResults {
inline constexpr char Ok[] = "ok";
inline constexpr char Failed[] = "failed";
inline constexpr char Skipped[] = "skipped";
} // namespace JournalResults

struct JournalEntry {
    std::string time;       // UTC, ISO 8601: 2026-12-19T16:55:03Z
    std::string beforeHex;  // the card's four bytes before, as `read --hex`
    std::string code;       // the code written (UTF-8)
    std::string codeHex;    // its four bytes
    std::string result;     // ok, failed or skipped
    std::string detail;     // why, for failed and skipped
    std::size_t line = 0;   // where it was read from (1 is the header)
};

// The entry as one journal line, its line end included.
std::string JournalLine(const JournalEntry &entry);

struct JournalContents {
    std::vector<JournalEntry> entries;
    // The bytes up to the end of the last whole line: what the next line
    // follows (the header's end, for a new journal: 0 when there is none).
    std::size_t wholeBytes = 0;
    bool hasHeader = false;
    // A last line with no line end (a crash while it was written): its
    // number and text, ignored; 0 when there is none.
    std::size_t tornLine = 0;
    std::string tornText;
    // "" when the journal could be read; else what is wrong, with its line.
    std::string problem;
};

// The journal's text as it was found; an empty text is a new journal.
JournalContents ParseJournal(std::string_view text);

// A moment in UTC, ISO 8601, to the second.
std::string UtcTime(std::chrono::system_clock::time_point when);

} // namespace cli
