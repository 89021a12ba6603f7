// The slot file read, the same on every system.
#include "Slot.h"

#include "StateFileCommon.h"

#include "os/FileKind.h"
#include "os/SmallFile.h"
#include "os/Utf8Path.h"

namespace fs = std::filesystem;

namespace simulator {

// Turns the slot file into a card's path by a bounded read, a trim of one line ending and a check
// for a single line. Each return of nothing counts as an empty slot; only `problem`, cleared
// first, tells a fault from a slot with no card. The card's own file is not looked at here.
std::optional<fs::path> CardInSlot(const fs::path &slot, std::string &problem) {
    problem.clear();
    const os::SmallFile read = os::ReadSmallFile(slot, MaxSlotFileBytes);
    switch (read.outcome) {
    case os::SmallFile::Outcome::Read:
        break;
    case os::SmallFile::Outcome::Missing:
        return std::nullopt;
    case os::SmallFile::Outcome::NotRegular:
        problem = "the slot file " + Quoted(slot) + " is " + os::KindWords(read.kind) +
                  ", not a regular file; the slot counts as empty";
        return std::nullopt;
    case os::SmallFile::Outcome::TooLarge:
        problem = "the slot file " + Quoted(slot) + " holds more than " +
                  std::to_string(MaxSlotFileBytes) + " bytes, not one path; the slot counts as empty";
        return std::nullopt;
    case os::SmallFile::Outcome::Unreadable:
        problem = "cannot read the slot file " + Quoted(slot) + ": " + read.why +
                  "; the slot counts as empty";
        return std::nullopt;
    }
    std::string line = read.bytes;
    // LF goes before CR, so "card\r\n" loses both, while "card\n\n" keeps one LF and is refused
    // below.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return std::nullopt;
    if (line.find_first_of("\r\n") != std::string::npos || line.find('\0') != std::string::npos) {
        problem = "the slot file " + Quoted(slot) +
                  " holds more than one line; the slot counts as empty (it names one card's "
                  "state file)";
        return std::nullopt;
    }
    const fs::path card = os::PathOfUtf8(line);
    // With the slot file /a/slot, "b/card" gives /a/b/card, whatever the working directory is.
    return card.is_absolute() ? card : FolderOf(slot) / card;
}

} // namespace simulator
