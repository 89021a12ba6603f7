// The simulated reader's state-file parser over any bytes. Besides any crash
// or sanitizer report, a finding is a parse that does not give back its
// input: a code is accepted only from eight hex digits and an optional
// newline, and those digits are the code's.
#include "readers/simulator/SimulatedCard.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto code = ParseCardState(bytes);
    if (!code)
        return 0;
    if (size != 8 && !(size == 9 && data[8] == '\n'))
        __builtin_trap();
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", (*code)[0], (*code)[1], (*code)[2],
                  (*code)[3]);
    for (std::size_t i = 0; i < 8; ++i)
        if (std::toupper(data[i]) != text[i])
            __builtin_trap();
    return 0;
}
