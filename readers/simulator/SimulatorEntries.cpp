// The five reader entries over a simulated card, for running the tool and its
// tests without hardware.
//
// Settings (environment variables, else readers.conf, read here, never by the
// tool):
//   SIMREADER_STATE_FILE   where the card keeps its code
//   SIMREADER_FAULTS       comma-separated faults to inject:
//                            no-reader  AC_Open fails
//                            no-session AC_StartSession fails
//                            no-card    AC_ExchangeAPDU fails
//   SIMREADER_OPEN_RESULT  the value AC_Open returns (default 1); its low
//                          8 bits are the handle the other entries accept
//   SIMREADER_SLOT         a slot file naming the card that is in (its
//                          state file), emptied and filled from outside;
//                          SIMREADER_STATE_FILE is then not used
#include "Report.h"
#include "SimulatorSettings.h"
#include "Slot.h"
#include "StateFile.h"

#include "card/ReaderRecords.h"
#include "os/Utf8Path.h"
#include "readers/common/ReaderSettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace simulator {
namespace {

constexpr std::int32_t Ok = 0;
constexpr std::int32_t Failed = -1;

struct Reader {
    bool open = false;
    bool session = false;
    std::int32_t handle = 0;
    // The card is its state file, read at every read and written at every
    // write, so that every program using the card sees the last write. This
    // is the card only when there is no file.
    CardCode code = FreshCardCode;
    // Nothing when the user has no folder of their own: the card then lives in
    // memory, reads work and writes fail with a line saying what to set. The
    // tool still starts and the operator sees that line on the first write,
    // where failing the opening would blame a reader that is fine.
    std::optional<std::filesystem::path> stateFile;
    // What the last read of the file said was wrong with it: said once while
    // the reader is open, not at every read.
    std::string lastProblem;
    // With a slot, the card is the one in it, looked at at each session start
    // and each card command: an empty slot fails them as a reader with no
    // card does. A card put in during a session is reached as the PC/SC
    // reader reaches one put back, without a new session. `stateFile` is then
    // the card last found in the slot.
    std::optional<std::filesystem::path> slot;
    std::string lastSlotProblem;
};

Reader reader;

constexpr std::string_view Faults[] = {"no-reader", "no-session", "no-card"};

template <typename Each> void ForEachFault(std::string_view list, Each each) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        each(list.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
}

bool FaultSet(std::string_view fault) {
    const auto faults = readerconf::Setting(SettingNames::Faults);
    if (!faults)
        return false;
    bool set = false;
    ForEachFault(*faults, [&](std::string_view name) { set = set || name == fault; });
    return set;
}

std::optional<std::int32_t> ParseOpenResult(const std::string &text) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t OpenResult() {
    const auto text = readerconf::Setting(SettingNames::OpenResult);
    if (!text)
        return 1;
    return ParseOpenResult(*text).value_or(1);
}

// What is wrong with a value in readers.conf; such a line is left out.
std::string CheckValue(std::string_view name, std::string_view value) {
    if (name == SettingNames::OpenResult && !ParseOpenResult(std::string(value)))
        return "SIMREADER_OPEN_RESULT=\"" + std::string(value) + "\" is not a whole number";
    if (name == SettingNames::Faults) {
        std::string unknown;
        ForEachFault(value, [&](std::string_view fault) {
            if (unknown.empty() && std::find(std::begin(Faults), std::end(Faults), fault) == std::end(Faults))
                unknown = fault;
        });
        if (!unknown.empty())
            return "SIMREADER_FAULTS names \"" + unknown + "\", not a fault (no-reader, no-session, no-card)";
    }
    return {};
}

bool Known(std::int32_t handle) { return reader.open && handle == reader.handle; }

// The state file of the card in the slot now; nothing when it is empty.
std::optional<std::filesystem::path> CardInSlotNow() {
    std::string problem;
    auto card = CardInSlot(*reader.slot, problem);
    if (!problem.empty() && problem != reader.lastSlotProblem)
        Report(problem);
    reader.lastSlotProblem = problem;
    return card;
}

// No exception may leave an entry: the caller is C, or another language.
template <typename Body> std::int32_t Guarded(const char *entry, Body body) {
    try {
        return body();
    } catch (const std::exception &error) {
        try {
            Report(std::string(entry) + " failed: " + error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            Report(std::string(entry) + " failed");
        } catch (...) {
        }
    }
    return Failed;
}

} // namespace
} // namespace simulator

using namespace simulator;

AC_EXPORT std::int32_t AC_CALL AC_Open(std::int32_t, std::int32_t) {
    return Guarded("AC_Open", [] {
        reader = Reader{};
        readerconf::Reload(Report, CheckValue);
        if (FaultSet("no-reader"))
            return Failed;
        const std::int32_t result = OpenResult();
        reader.handle = static_cast<std::int32_t>(static_cast<std::uint32_t>(result) & 0xFFu);
        reader.open = true;
        if (const auto slot = readerconf::Setting(SettingNames::Slot))
            reader.slot = os::PathOfUtf8(*slot);
        else
            reader.stateFile = CardStatePath();
        return result;
    });
}

AC_EXPORT std::int32_t AC_CALL AC_StartSession(std::int32_t handle, TSessionRecord *session) {
    return Guarded("AC_StartSession", [=] {
        if (!Known(handle) || session == nullptr || FaultSet("no-session"))
            return Failed;
        if (reader.slot) {
            reader.session = false;
            reader.stateFile = CardInSlotNow();
            if (!reader.stateFile)
                return Failed;
        }
        reader.session = true;
        return Ok;
    });
}

AC_EXPORT std::int32_t AC_CALL AC_ExchangeAPDU(std::int32_t handle, TApduRecord *apdu) {
    return Guarded("AC_ExchangeAPDU", [=] {
        if (!Known(handle) || !reader.session || apdu == nullptr || FaultSet("no-card"))
            return Failed;
        if (apdu->CLA != 0 || apdu->P1 != 0 || apdu->P2 != 0)
            return Failed;
        if (reader.slot) {
            reader.stateFile = CardInSlotNow();
            if (!reader.stateFile)
                return Failed;
        }
        if (apdu->INS == InsReadCode && apdu->Le == CodeLength) {
            if (reader.stateFile) {
                std::string problem;
                reader.code = LoadCardCode(*reader.stateFile, problem);
                if (!problem.empty() && problem != reader.lastProblem)
                    Report(problem);
                reader.lastProblem = problem;
            }
            std::memcpy(apdu->ReplyData, reader.code.data(), reader.code.size());
            return Ok;
        }
        if (apdu->INS == InsWriteCode && apdu->Lc == CodeLength) {
            CardCode written;
            std::memcpy(written.data(), apdu->SendData, written.size());
            if (!reader.stateFile) {
                Report("the card's code is not saved: no folder of the user's own to keep it "
                       "in; set SIMREADER_STATE_FILE");
                return Failed;
            }
            if (!SaveCardCode(*reader.stateFile, written))
                return Failed;
            reader.code = written;
            return Ok;
        }
        return Failed;
    });
}

AC_EXPORT std::int32_t AC_CALL AC_EndSession(std::int32_t handle) {
    return Guarded("AC_EndSession", [=] {
        if (!Known(handle))
            return Failed;
        reader.session = false;
        return Ok;
    });
}

AC_EXPORT std::int32_t AC_CALL AC_Close(std::int32_t handle) {
    return Guarded("AC_Close", [=] {
        if (!Known(handle))
            return Failed;
        reader = Reader{};
        return Ok;
    });
}
