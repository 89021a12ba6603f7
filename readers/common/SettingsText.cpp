// The text of a settings file: NAME=value lines, checked and reported.
#include "SettingsText.h"

#include "os/Hex.h"
#include "os/Utf8.h"

#include <algorithm>

namespace readerconf {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The result is a view into the caller's text, so nothing is copied and it lives no longer than
// that text. Text made up of blanks alone comes back empty. A carriage return is not a blank here,
// which is why the parser takes it off separately.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Tab passes here, though Printable escapes it. The cast matters where char is signed: the bytes
// of a non-ASCII UTF-8 character would otherwise be negative, compare below 0x20 and count as
// controls.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

bool Known(std::string_view name) {
    return std::find(std::begin(KnownNames), std::end(KnownNames), name) != std::end(KnownNames);
}

// The size test keeps a lone quote from serving as both its own opening and closing. One pair
// comes off and no more, so ""a"" becomes "a", and mismatched quotes stay as part of the value.
std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

// A backslash already in the text is not escaped, so the result is for reading and cannot be
// turned back: byte 0x07 and the four characters \x07 look the same.
std::string Printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x" + os::Hex(byte, 2);
        } else {
            shown += c;
        }
    }
    return shown;
}

std::vector<FileSetting> ParseSettingsText(std::string_view text, const std::string &fileName,
                                           const Reporter &report, const ValueCheck &check) {
    std::vector<FileSetting> settings;
    if (text.substr(0, ByteOrderMark.size()) == ByteOrderMark)
        text.remove_prefix(ByteOrderMark.size());
    int reported = 0, unreported = 0;
    std::size_t number = 0;
    while (!text.empty()) {
        // A last line with no newline gives npos: substr then takes all that is left, and the
        // whole text is removed, which ends the loop.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before any line is skipped, so blank lines and comments count and the number
        // matches what an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // The ", " after the file name is two characters, which the message about a repeated name
        // counts on when it cuts the file name off again.
        const std::string where = fileName + ", line " + std::to_string(number);
        const auto say = [&](const std::string &line) {
            // Lines left out and names set again draw on the same allowance, so a file gets at
            // most ten such reports and then the closing count.
            if (reported < MaxReportedLines) {
                report(line);
                ++reported;
            } else {
                ++unreported;
            }
        };
        const auto leftOut = [&](const std::string &why) {
            say(where + ": " + why + "; the line is ignored");
        };
        // Checked before any part of the line is echoed in a message.
        if (!os::IsUtf8(line)) {
            leftOut("not UTF-8 text");
            continue;
        }
        line = Trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        // The first = divides the line, so A=b=c would split into A and b=c. With no = at all,
        // substr takes the whole line as the name and the next test turns it away before equals +
        // 1 is used.
        const std::size_t equals = line.find('=');
        const std::string_view name = Trimmed(line.substr(0, equals));
        if (equals == std::string_view::npos || name.empty()) {
            leftOut("not a setting (NAME=value) nor a comment (# ...)");
            continue;
        }
        if (!Known(name)) {
            // Checked as values are: a name is echoed only when it holds no
            // control character, which could drive the terminal that shows it.
            leftOut(HasControl(name) ? std::string("the name holds a control character")
                                     : std::string(1, '"').append(name).append(
                                           "\" is not a setting of the reader libraries"));
            continue;
        }
        // Blanks are trimmed before the quotes come off, so spaces inside quotes survive: NAME=" x
        // " keeps both.
        const std::string_view value = Unquoted(Trimmed(line.substr(equals + 1)));
        if (HasControl(value)) {
            leftOut(std::string(name) + " holds a control character");
            continue;
        }
        // An empty value skips the check and is still stored, so NAME= can replace an earlier
        // value with an empty one.
        if (check && !value.empty()) {
            if (const std::string wrong = check(name, value); !wrong.empty()) {
                leftOut(wrong);
                continue;
            }
        }
        // A later line for the same name replaces an earlier one, as in a
        // shell's environment file, but not silently: one of the two is a
        // mistake.
        const auto earlier =
            std::find_if(settings.begin(), settings.end(),
                         [name](const FileSetting &setting) { return setting.name == name; });
        // Lines that failed a test never get this far, so a faulty repeat leaves the earlier
        // setting in force.
        if (earlier != settings.end()) {
            say(where + ": " + std::string(name) + " is set again; this line wins over " +
                earlier->origin.substr(fileName.size() + 2));
            // Must follow the message, which still reads the erased entry's origin. Erasing before
            // appending keeps each name in the list once, placed where it was last set.
            settings.erase(earlier);
        }
        settings.push_back({std::string(name), std::string(value), where});
    }
    if (unreported > 0)
        report(fileName + ": " + std::to_string(unreported) + " more line" +
               (unreported == 1 ? "" : "s") + " left out or set again, not shown one by one");
    return settings;
}

} // namespace readerconf
