// The text of readers.conf: NAME=value lines, with what is left out and why
// reported. Pure: no file, no environment.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace readerconf {

// Receives each line saying what in a file was left out and why.
using Reporter = std::function<void(const std::string &line)>;

// Says what is wrong with a setting's value, or "" when it is fine.
using ValueCheck = std::function<std::string(std::string_view name, std::string_view value)>;

// Every setting of every reader library of ours: one file serves them all,
// and each library reads the names it knows.
inline constexpr std::string_view KnownNames[] = {
    "PCSCREADER_READER",    "PCSCREADER_CODE_ADDRESS", "PCSCREADER_COMMAND_SET",
    "PCSCREADER_CARD_TYPE", "PCSCREADER_TIMEOUT_MS",   "SIMREADER_STATE_FILE",
    "SIMREADER_FAULTS",     "SIMREADER_OPEN_RESULT",
};

// One setting from a file, and where it was: "FILE, line N".
struct FileSetting {
    std::string name;
    std::string value;
    std::string origin;
};

// The most lines one file gets reported one by one; past these, one line
// says how many more were left out, so that a file of junk cannot flood the
// terminal or the journal at every open.
inline constexpr int MaxReportedLines = 10;

// The settings in a file's text: UTF-8 (a byte order mark first is skipped),
// lines ending in LF or CRLF. Spaces and tabs around a line, a name and a
// value do not count, nor do one pair of quotes around a value. Blank lines
// and lines whose first character other than a space or tab is # are
// skipped; a # anywhere else is part of the value. A line that is not
// NAME=value, not UTF-8, names no setting of ours, or whose value `check`
// finds wrong, is reported with the file's name and its line number, and left
// out; a name set again is reported too, and its last line wins. At most
// MaxReportedLines such lines, then one with the count of the rest.
std::vector<FileSetting> ParseSettingsText(std::string_view text, const std::string &fileName,
                                           const Reporter &report, const ValueCheck &check = {});

// Text as a line may show it: each control character (a terminal's escape
// sequences start with one) written as \xNN, the rest as it is.
std::string Printable(std::string_view text);

} // namespace readerconf
