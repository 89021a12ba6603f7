// The library's settings: environment variables, else readers.conf, read at
// every AC_Open by this library, never by the tool. An empty variable counts
// as unset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pcsc {

namespace SettingNames {
inline constexpr char Reader[] = "PCSCREADER_READER";             // part of the reader's name
inline constexpr char CodeAddress[] = "PCSCREADER_CODE_ADDRESS";  // 0-255, default 0
inline constexpr char CommandSet[] = "PCSCREADER_COMMAND_SET";    // standard | select-card-type
inline constexpr char CardType[] = "PCSCREADER_CARD_TYPE";        // 0-255, default 1
inline constexpr char Timeout[] = "PCSCREADER_TIMEOUT_MS";        // 1-600000, default 5000
} // namespace SettingNames

enum class CommandSet {
    Standard,       // FF B0 read, FF D6 write
    SelectCardType, // FF A4 card type before each read and write, FF B0 read, FF D0 write
};

struct ReaderSettings {
    std::string readerFilter; // empty: the first reader listed
    std::uint8_t codeAddress = 0;
    CommandSet commandSet = CommandSet::Standard;
    std::uint8_t cardType = 0x01; // I2C cards up to 16 kbit
    // How long one entry waits for the service, the reader and the card
    // before it gives up: a card that never answers must not freeze the tool.
    std::uint32_t timeoutMs = 5000;
};

inline constexpr std::uint32_t LongestTimeoutMs = 600000; // ten minutes

// Gives a setting's value by name, the caller's own copy, or nothing when it
// is not set.
using SettingLookup = std::function<std::optional<std::string>(const char *name)>;

// Says where a setting's value came from ("FILE, line N"), or "".
using OriginLookup = std::function<std::string(const char *name)>;

// Reads every setting through `lookup`. A value that does not parse gives no
// settings at all, and `problem` names the variable, where it was set, its
// value and what it should be: a mistyped address must not send the write
// elsewhere on the card, whether it came from the environment or a file.
std::optional<ReaderSettings> ReadSettings(const SettingLookup &lookup, std::string &problem,
                                           const OriginLookup &origin = {});

// The same through the process environment, else the settings files, read
// again each time; a line left out of a file gives its own Report line.
std::optional<ReaderSettings> ReadSettingsFromEnvironmentAndFiles(std::string &problem);

} // namespace pcsc
