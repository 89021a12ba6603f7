// The environment and the password database.
#include "Environment.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace os {

std::optional<std::string> EnvironmentValue(const char *name) {
    const char *value = std::getenv(name);
    // An empty HOME counts as unset, so HomeFolder goes on to the password database.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> HomeFolder() {
    if (auto home = EnvironmentValue("HOME"))
        return home;
    // sysconf gives -1 when it has no limit to suggest, hence the fallback size.
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // A missing user is no error: the call returns 0 and leaves found null.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    // Copied because pw_dir points into buffer, which ends with this function.
    return std::string(found->pw_dir);
}

} // namespace os
