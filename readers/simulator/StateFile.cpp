// The state file read, the same on every system.
#include "StateFile.h"

#include "Report.h"
#include "StateFileCommon.h"

#include "os/SmallFile.h"

#include <string>

namespace fs = std::filesystem;

namespace simulator {

namespace {

// Reads the card's code so that a caller gets four usable bytes whatever state the file is in.
// Each failed outcome of the bounded read, and text that does not parse, ends in a fresh card with
// the reason in `problem`. The file itself is not created or repaired here.
CardCode FreshCard(std::string &problem, const std::string &why) {
    // The 1234 is typed by hand and must change with FreshCardCode. Those are characters, so a
    // file holding the same card reads 31323334.
    problem = why + "; using a fresh card holding 1234";
    return FreshCardCode;
}

std::string TooLong(const fs::path &file) {
    return "corrupt card state in " + Quoted(file) + " (more than " +
           std::to_string(MaxStateFileBytes) + " bytes; expected eight hex digits)";
}

std::string NotRegular(const fs::path &file, const char *kind) {
    return "the card state file " + Quoted(file) + " is " + kind +
           ", not a regular file; remove it, or point SIMREADER_STATE_FILE at a regular file";
}

} // namespace

CardCode LoadCardCode(const fs::path &file, std::string &problem) {
    problem.clear();
    const os::SmallFile read = os::ReadSmallFile(file, MaxStateFileBytes);
    switch (read.outcome) {
    case os::SmallFile::Outcome::Read:
        break;
    case os::SmallFile::Outcome::Missing:
        return FreshCard(problem, "no card state in " + Quoted(file));
    case os::SmallFile::Outcome::NotRegular:
        return FreshCard(problem, NotRegular(file, os::KindWords(read.kind)));
    case os::SmallFile::Outcome::TooLarge:
        return FreshCard(problem, TooLong(file));
    case os::SmallFile::Outcome::Unreadable:
        return FreshCard(problem,
                         "cannot read the card state in " + Quoted(file) + ": " + read.why);
    }
    const auto bytes = reinterpret_cast<const std::uint8_t *>(read.bytes.data());
    // An empty file was read without error but fails here, as it lacks the eight digits, and
    // counts as corrupt.
    if (const auto code = ParseCardState(std::span<const std::uint8_t>(bytes, read.bytes.size())))
        return *code;
    return FreshCard(problem,
                     "corrupt card state in " + Quoted(file) + " (expected eight hex digits)");
}

// Reports at every call; AC_ExchangeAPDU takes the other overload to keep a repeated problem
// quiet.
CardCode LoadCardCode(const fs::path &file) {
    std::string problem;
    const CardCode code = LoadCardCode(file, problem);
    if (!problem.empty())
        Report(problem);
    return code;
}

} // namespace simulator
