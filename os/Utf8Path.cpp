/*
 * Goes through char8_t strings, which std::filesystem takes and gives as UTF-8, whatever the
 * encoding of plain char paths.
 */
#include "Utf8Path.h"

namespace os {

std::filesystem::path PathOfUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8OfPath(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace os
