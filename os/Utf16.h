// UTF-16 text: code points and the code units that carry them, read and
// written once for every conversion that takes or gives UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

// The number of units (1 or 2) of the code point that starts at text[at],
// with the code point in `codePoint`; 0 when a lone surrogate is there (a
// high one without its low one, or a low one alone), which the caller
// replaces and steps over as one unit. `at` must be inside `text`.
std::size_t Utf16SequenceAt(std::u16string_view text, std::size_t at, char32_t &codePoint);

// Appends the code point's units (a surrogate pair past U+FFFF).
void AppendUtf16(std::u16string &text, char32_t codePoint);

} // namespace os
