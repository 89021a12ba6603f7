// UTF-8 text: whether bytes are well-formed UTF-8, and the one conversion
// between UTF-8 and UTF-16 (the system's own text on Windows), the same on
// every system whatever code page it runs with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

// The length of the well-formed UTF-8 sequence that starts at text[at]
// (1 to 4), with its code point in `codePoint`; 0 when none starts there (a
// stray continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut short). `at` must be inside `text`.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t &codePoint);

// Whether all of `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// UTF-8 to UTF-16; each byte that is not part of a well-formed sequence
// becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

#if defined(_WIN32)
// The same for the system's wide strings (UTF-16 on Windows).
std::wstring WideOf(std::string_view utf8);
std::string Utf8Of(std::wstring_view wide);
#endif

} // namespace os
