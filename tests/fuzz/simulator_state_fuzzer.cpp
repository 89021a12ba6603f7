// The simulated reader's state-file parser over any bytes. Besides any crash
// or sanitizer report, a finding is a parse that does not give back its
// input: a code is accepted only from eight hex digits, after an optional
// UTF-8 byte order mark and before an optional line end (LF, CR or CR LF, as
// text editors save it), and those digits are the code's.
#include "readers/simulator/CardState.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto code = simulator::ParseCardState(bytes);
    if (!code)
        return 0;
    const bool byteOrderMark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    const std::uint8_t *digits = data + (byteOrderMark ? 3 : 0);
    const std::size_t rest = size - (byteOrderMark ? 3 : 0);
    if (rest < 8)
        __builtin_trap();
    const std::uint8_t *end = digits + 8;
    const std::size_t endSize = rest - 8;
    const bool lineEnd = endSize == 0 || (endSize == 1 && (end[0] == '\n' || end[0] == '\r')) ||
                         (endSize == 2 && end[0] == '\r' && end[1] == '\n');
    if (!lineEnd)
        __builtin_trap();
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", (*code)[0], (*code)[1], (*code)[2],
                  (*code)[3]);
    for (std::size_t i = 0; i < 8; ++i)
        if (std::toupper(digits[i]) != text[i])
            __builtin_trap();
    return 0;
}
