// What the state file's two platform halves share (its messages, the
// temporary name beside it), and the load, the same on every system.
#include "StateFile.h"

#include "os/SmallFile.h"
#include "os/Utf8Path.h"

#include <random>
#include <string>

namespace fs = std::filesystem;

namespace simulator {

std::string Quoted(const fs::path &file) {
    // Appended, not added: GCC 12 warns (wrongly) of an overlap in "'" + text.
    std::string quoted = "'";
    quoted += os::Utf8OfPath(file);
    quoted += '\'';
    return quoted;
}

std::string ReadOnly(const fs::path &file, const char *cure) {
    return Quoted(file) +
           " is read-only, a write-protected card, and is left as it is; to write "
           "the card, make it writable (" +
           std::string(cure) + ")";
}

bool Refuse(const std::string &why) {
    Report("the card's code is not saved: " + why);
    return false;
}

fs::path TemporaryName(const fs::path &target) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, sizeof letters - 2);
    std::string name = ".";
    name += os::Utf8OfPath(target.filename());
    name += '.';
    for (int i = 0; i < 12; ++i)
        name += letters[pick(random)];
    return os::PathOfUtf8(name + ".tmp");
}

fs::path FolderOf(const fs::path &file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

} // namespace simulator

using simulator::Quoted;

namespace {

CardCode FreshCard(std::string &problem, const std::string &why) {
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
    if (const auto code = ParseCardState(std::span<const std::uint8_t>(bytes, read.bytes.size())))
        return *code;
    return FreshCard(problem,
                     "corrupt card state in " + Quoted(file) + " (expected eight hex digits)");
}

CardCode LoadCardCode(const fs::path &file) {
    std::string problem;
    const CardCode code = LoadCardCode(file, problem);
    if (!problem.empty())
        Report(problem);
    return code;
}
