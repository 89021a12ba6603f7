/*
 * Builds a run's codes by counting up the digits that end the first one. The whole range is
 * checked before the first code is made, then each code passes through CodeListBuilder like a
 * listed one.
 */
#include "CodeSequence.h"

#include <string>

namespace cli {

CodeListResult MakeCodeSequence(std::string_view first, long long count, bool replace) {
    std::size_t digits = 0;
    while (digits < first.size() && first[first.size() - 1 - digits] >= '0' &&
           first[first.size() - 1 - digits] <= '9')
        ++digits;
    if (digits == 0)
        return {{}, "the first code \"" + std::string(first) + "\" does not end in a digit"};
    if (count < 1)
        return {{}, "no code to write"};
    const std::string_view prefix = first.substr(0, first.size() - digits);
    const std::string start(first.substr(first.size() - digits));
    // At most 18 digits are counted: more would not fit in a card anyway.
    if (digits > 18)
        return {{}, "the first code has more digits than can be counted"};
    const long long from = std::stoll(start);
    long long limit = 1;
    // Ends as 10 to the power of digits, at most 10^18, which fits a long long.
    for (std::size_t i = 0; i < digits; ++i)
        limit *= 10;
    // From "A98" the limit is 100, so 2 codes fit (A98, A99) and 3 are refused.
    if (count > limit - from)
        return {{},
                "counting " + std::to_string(count) + " codes from " + std::string(first) +
                    " would need more than its " + std::to_string(digits) + " digit" +
                    (digits == 1 ? "" : "s")};
    CodeListBuilder builder(replace);
    for (long long i = 0; i < count; ++i) {
        std::string number = std::to_string(from + i);
        // Pads to the first width: 7 becomes "007" for three digits. The check above keeps the
        // subtraction from going below zero.
        const std::string code =
            std::string(prefix) + std::string(digits - number.size(), '0') + number;
        if (!builder.Add(code, "code " + std::to_string(i + 1) + " (" + code + ")"))
            break;
    }
    return builder.Finish();
}

} // namespace cli
