// A test's own settings of the environment, for this process and the
// libraries it loads.
#pragma once

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <filesystem>
#endif

// Sets the variable, or removes it when the value is empty (on Windows an
// empty value cannot be set: it removes the variable there too). On Windows
// through the wide environment, where the settings lookup reads it.
inline void SetVariable(const char *name, const std::string &value) {
#if defined(_WIN32)
    const auto wide = [](const std::string &utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
    };
    _wputenv_s(wide(name).c_str(), wide(value).c_str());
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}
