// A card's coming and going, sensed through the reader library's five
// entries alone (it has no entry that tells): a card is in when a session
// starts and a read of its code succeeds, out when either fails. The window's
// failure texts are what "out" looks like here: nobody is told of them.
#pragma once

#include "card/CardAccess.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace cli {

inline constexpr int DefaultIntervalMs = 200;
inline constexpr int ShortestIntervalMs = 20;
inline constexpr int LongestIntervalMs = 5000;

struct SensedCard {
    std::string code;                   // its bytes, up to the first zero
    std::array<std::uint8_t, 4> bytes{}; // all four
};

class CardPresence {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // Polls `card` (an open reader) every `interval`; `stop` is asked
    // between two polls, and at least every 100 ms while waiting.
    CardPresence(TCardAccess &card, std::chrono::milliseconds interval,
                 std::function<bool()> stop, Sleep sleep = {});

    // One look: whether a card is in, with its code.
    bool Sense(SensedCard &card);
    // Until a card is in (true), or a stop came (false).
    bool WaitForCardIn(SensedCard &card);
    // Until the card is out (true), or a stop came (false).
    bool WaitForCardOut();

private:
    // False when a stop came during the pause.
    bool Pause();

    TCardAccess &card_;
    std::chrono::milliseconds interval_;
    std::function<bool()> stop_;
    Sleep sleep_;
};

} // namespace cli
