// Paths given and shown as UTF-8 text, whatever the system's own form of a
// file name is (UTF-16 on Windows, bytes elsewhere).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace os {

std::filesystem::path PathOfUtf8(std::string_view utf8);

std::string Utf8OfPath(const std::filesystem::path &path);

} // namespace os
