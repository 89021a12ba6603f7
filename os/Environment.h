// The environment and the user's home, as owned UTF-8 strings: a copy the
// caller keeps, whatever is set or looked up after.
#pragma once

#include <optional>
#include <string>

namespace os {

// An environment variable's value, in UTF-8 (read wide on Windows, whatever
// the ANSI code page lacks); nothing when it is unset or empty.
std::optional<std::string> EnvironmentValue(const char *name);

// The user's home folder: $HOME when set (on Windows, %USERPROFILE%), else on
// POSIX systems the home the password database gives the user the process
// acts as (its effective user id, who owns what the process creates); nothing
// when there is none, or that one is not an absolute path.
std::optional<std::string> HomeFolder();

} // namespace os
