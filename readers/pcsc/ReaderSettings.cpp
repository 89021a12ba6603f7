/*
 * Turns the settings' text into a checked ReaderSettings, or into a problem line and no settings.
 * ReadSettings starts from the struct's defaults and overwrites only those for which the lookup
 * gives a value, stopping at the first that does not parse, so `problem` speaks of one setting at
 * a time. The small parsers accept a whole string or nothing, and leave the wording to their
 * caller. The entry used by AC_Open reloads the files first, then runs the same checks with the
 * readerconf lookups.
 */
#include "ReaderSettings.h"

#include "Diagnostics.h"
#include "readers/common/ReaderSettingsFile.h"

#include <string_view>

namespace pcsc {

namespace {

// Gives -1 for a character that is no digit in this base: 'a' is 10, so it passes in base 16 and
// fails in base 10.
int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// A byte written in decimal ("16") or in hex after 0x ("0x10"); nothing else,
// not even a space or a sign.
std::optional<std::uint8_t> ParseByte(std::string_view text) {
    int base = 10;
    // A bare "0x" is too short to count as hex, so it is read as decimal and refused at the 'x'. A
    // leading zero alone does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
        // Checked at each digit, not after the loop, so a long string cannot wrap round into
        // range: "256" reaches 25, then 256, and is refused.
        if (value > 0xFF)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Milliseconds, in decimal, from 1 to LongestTimeoutMs.
std::optional<std::uint32_t> ParseMilliseconds(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c, 10);
        if (digit < 0)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(digit);
        // Stopping here keeps the next multiplication within 32 bits: at most 600000 * 10 + 9.
        if (value > LongestTimeoutMs)
            return std::nullopt;
    }
    // Also catches "000", whose digits are all valid.
    if (value == 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ReaderSettings> ReadSettings(const SettingLookup &lookup, std::string &problem,
                                           const OriginLookup &origin) {
    // Each value a copy of our own: looking up where it came from may look
    // the environment up again.
    const auto value = [&lookup](const char *name) -> std::optional<std::string> {
        std::optional<std::string> text = lookup(name);
        return text && !text->empty() ? text : std::nullopt;
    };
    // A value from the environment was never checked: it is shown printable.
    const auto Quoted = [&origin](const char *name, const std::string &value) {
        // `origin` is empty by default, and calling an empty std::function would throw.
        const std::string where = origin ? origin(name) : std::string();
        return std::string(name) + "=\"" + readerconf::Printable(value) + "\"" +
               (where.empty() ? "" : " (" + where + ")");
    };
    ReaderSettings settings;

    // Taken as it is: whether a reader matches is known only when ChooseReader has the list.
    if (const auto filter = value(SettingNames::Reader))
        settings.readerFilter = *filter;

    if (const auto text = value(SettingNames::CodeAddress)) {
        const auto address = ParseByte(*text);
        if (!address) {
            problem =
                Quoted(SettingNames::CodeAddress, *text) +
                " is not an address from 0 to 255 (decimal, or hex after 0x): fix or unset it";
            return std::nullopt;
        }
        settings.codeAddress = *address;
    }

    if (const auto text = value(SettingNames::CommandSet)) {
        const std::string_view name(*text);
        // The match is exact, so "Standard" with a capital is refused.
        if (name == "standard")
            settings.commandSet = CommandSet::Standard;
        else if (name == "select-card-type")
            settings.commandSet = CommandSet::SelectCardType;
        else {
            problem = Quoted(SettingNames::CommandSet, *text) +
                      " is neither standard nor select-card-type: fix or unset it";
            return std::nullopt;
        }
    }

    // Checked under either command set, so a bad card type stops the opening even with the
    // standard commands.
    if (const auto text = value(SettingNames::CardType)) {
        const auto type = ParseByte(*text);
        if (!type) {
            problem =
                Quoted(SettingNames::CardType, *text) +
                " is not a card type from 0 to 255 (decimal, or hex after 0x): fix or unset it";
            return std::nullopt;
        }
        settings.cardType = *type;
    }

    if (const auto text = value(SettingNames::Timeout)) {
        const auto milliseconds = ParseMilliseconds(*text);
        if (!milliseconds) {
            problem = Quoted(SettingNames::Timeout, *text) +
                      " is not a wait in milliseconds from 1 to " +
                      std::to_string(LongestTimeoutMs) + " (decimal): fix or unset it";
            return std::nullopt;
        }
        settings.timeoutMs = *milliseconds;
    }
    return settings;
}

std::optional<ReaderSettings> ReadSettingsFromEnvironmentAndFiles(std::string &problem) {
    readerconf::Reload(Report);
    return ReadSettings(readerconf::Setting, problem, readerconf::SettingOrigin);
}

} // namespace pcsc
