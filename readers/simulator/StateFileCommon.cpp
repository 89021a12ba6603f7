// What the state file's reading and its two platform halves share: its
// messages and the temporary name beside it.
#include "StateFileCommon.h"

#include "Report.h"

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
