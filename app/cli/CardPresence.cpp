/*
 * Finds out whether a card is in by trying a session and a read, and waits for a change by
 * repeating that look with a pause between. The stop callback is asked around each slice of a
 * pause.
 */
#include "CardPresence.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace cli {

CardPresence::CardPresence(TCardAccess &card, std::chrono::milliseconds interval,
                           std::function<bool()> stop, Sleep sleep)
    : card_(card), interval_(interval), stop_(std::move(stop)), sleep_(std::move(sleep)) {
    if (!sleep_)
        sleep_ = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

bool CardPresence::Sense(SensedCard &sensed) {
    if (!card_.StartSession())
        return false;
    if (!card_.ReadCode(sensed.code))
        return false;
    // Copied at once, while ReplyData still holds this read's answer.
    std::memcpy(sensed.bytes.data(), card_.Apdu.ReplyData, sensed.bytes.size());
    return true;
}

bool CardPresence::Pause() {
    using std::chrono::milliseconds;
    // An interval of 250 ms sleeps 100, 100 and 50, so a stop is noticed early.
    for (milliseconds left = interval_; left.count() > 0;) {
        if (stop_ && stop_())
            return false;
        const milliseconds slice = std::min(left, milliseconds(100));
        sleep_(slice);
        left -= slice;
    }
    return !(stop_ && stop_());
}

bool CardPresence::WaitForCardIn(SensedCard &sensed) {
    if (stop_ && stop_())
        return false;
    while (!Sense(sensed))
        if (!Pause())
            return false;
    return true;
}

bool CardPresence::WaitForCardOut() {
    SensedCard ignored;
    // Pauses before the first look, unlike WaitForCardIn.
    do {
        if (!Pause())
            return false;
    } while (Sense(ignored));
    return true;
}

} // namespace cli
