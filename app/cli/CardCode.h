// A code to write, as the operator typed it, the bytes the card gets and
// what the card holds after the write: the checks `write` makes on one code,
// written once for every command that writes.
#pragma once

#include <string>
#include <string_view>

namespace cli {

struct CardCode {
    std::string typed; // UTF-8, as given
    std::string bytes; // Windows-1252, as sent
    // What a read shows after the write: the first four bytes, up to the
    // zero that ends a shorter code.
    std::string Held() const;
};

// The code for `typed`, and in `why` the reason it would not reach the card
// exactly as typed ("" when it would). With `replace` such a code is kept,
// written as the window writes it; without, the caller refuses it.
CardCode CheckedCode(std::string_view typed, std::string &why);

// What the card holds after a write of `bytes`.
std::string HeldAfterWriting(const std::string &bytes);

} // namespace cli
