// The wide environment, in UTF-8.
#include "Environment.h"

#include "Utf8.h"

#include <windows.h>

namespace os {

std::optional<std::string> EnvironmentValue(const char *name) {
    // The process's own block, which every module of the process shares,
    // whichever C run time it was built with.
    const std::wstring wideName = WideOf(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size <= 1)
        return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size)
        return std::nullopt;
    value.resize(length);
    return Utf8Of(value);
}

std::optional<std::string> HomeFolder() {
    return EnvironmentValue("USERPROFILE");
}

} // namespace os
