/*
 * Writes journal records as CSV and reads them back. JournalLine quotes what needs it;
 * ParseJournal takes the text record by record through NextRecord, checks the header and the
 * results, and stops at the first problem. A last record without its line end is not a problem: it
 * is set apart as torn, and wholeBytes tells where the whole records end.
 */
#include "Journal.h"

#include <cstdio>

namespace cli {

namespace {

// Quotes only when a comma, quote or line break requires it, doubling inner quotes: a"b becomes
// "a""b".
std::string Field(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// One record from `at`: its fields, and `at` moved past its line end. False
// when the text ends before the line end (a torn record), or `problem` when
// the record is not CSV.
bool NextRecord(std::string_view text, std::size_t &at, std::vector<std::string> &fields,
                std::string &problem) {
    // Starts with one empty field, so even an empty line yields one field and is then refused for
    // not having 6.
    fields.assign(1, {});
    // quoted means inside the quotes now; wasQuoted means this field has had its quotes, after
    // which only a comma or a line end may follow.
    bool quoted = false, wasQuoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (at < text.size() && text[at] == '"') {
                // A doubled quote stands for one, and both characters are consumed.
                fields.back() += '"';
                ++at;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            if (wasQuoted || !fields.back().empty()) {
                // Returns true although the record is bad, so the caller has to look at problem
                // before it trusts the fields.
                problem = "a quote inside a field that is not quoted";
                return true;
            }
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '\n' || (c == '\r' && at < text.size() && text[at] == '\n')) {
            // Steps over the LF of a CR LF pair. A CR without an LF after it is taken as ordinary
            // text.
            at += c == '\r';
            return true;
        } else if (wasQuoted) {
            problem = "text after a quoted field";
            return true;
        } else {
            fields.back() += c;
        }
    }
    // Also reached when a quoted field is still open at the end of the text.
    return false;
}

} // namespace

std::string JournalLine(const JournalEntry &entry) {
    return Field(entry.time) + ',' + Field(entry.beforeHex) + ',' + Field(entry.code) + ',' +
           Field(entry.codeHex) + ',' + Field(entry.result) + ',' + Field(entry.detail) + "\r\n";
}

JournalContents ParseJournal(std::string_view text) {
    JournalContents contents;
    std::size_t at = 0, line = 1;
    std::vector<std::string> fields;
    while (at < text.size()) {
        const std::size_t start = at;
        std::string problem;
        const bool whole = NextRecord(text, at, fields, problem);
        // The torn text is kept whole with its line number, and the entries read before it stay
        // valid.
        if (problem.empty() && !whole) {
            contents.tornLine = line;
            contents.tornText = std::string(text.substr(start));
            break;
        }
        const std::string where = "line " + std::to_string(line);
        if (problem.empty() && fields.size() != 6)
            problem = std::to_string(fields.size()) + " fields, not 6";
        if (!problem.empty()) {
            contents.problem = where + ": " + problem;
            return contents;
        }
        // True for the first record only, since each whole record holds at least one LF and moves
        // the count on.
        if (line == 1) {
            const std::vector<std::string> header{"time",     "before_hex", "code",
                                                  "code_hex", "result",     "detail"};
            if (fields != header) {
                contents.problem = where + ": not the journal's header (" +
                                   std::string(JournalHeader, sizeof JournalHeader - 3) + ")";
                return contents;
            }
            contents.hasHeader = true;
        } else {
            JournalEntry entry{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], line};
            if (entry.result != JournalResults::Ok && entry.result != JournalResults::Failed &&
                entry.result != JournalResults::Skipped) {
                contents.problem = where + ": the result \"" + entry.result +
                                   "\" is none of ok, failed, skipped";
                return contents;
            }
            contents.entries.push_back(std::move(entry));
        }
        // Moved on only after a record has passed its checks, so it never covers a torn or refused
        // one.
        contents.wholeBytes = at;
        // A quoted line break does not start a new line of the journal's
        // count; the lines are the file's, as an editor numbers them.
        for (std::size_t i = start; i < at; ++i)
            line += text[i] == '\n';
    }
    return contents;
}

std::string UtcTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Rounds down, so a fraction of a second is dropped and times before the epoch still give
    // hours, minutes and seconds that are not negative.
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss time(seconds - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

} // namespace cli
