// A card's coming and going seen through the five entries alone, over the
// fake reader's entries whose results change between two polls.
#include "CardPresence.h"

#include "FakeReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

using cli::CardPresence;
using cli::SensedCard;

class CardPresenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Fake() = FakeReader{};
        Fake().BindTo(card.Library);
        reports.clear();
        pauses.clear();
        card.OnFailure = [this](const std::string &report) { reports.push_back(report); };
    }

    // A presence whose pauses run `between(pause number)` instead of sleeping.
    CardPresence Presence(std::chrono::milliseconds interval, std::function<void(int)> between,
                          std::function<bool()> stop = {}) {
        return CardPresence(card, interval, std::move(stop),
                            [this, between](std::chrono::milliseconds pause) {
                                pauses.push_back(pause);
                                // A wait that never ends fails the test.
                                if (pauses.size() > 100)
                                    throw std::runtime_error("still waiting after 100 pauses");
                                between(static_cast<int>(pauses.size()));
                            });
    }

    static void CardOut(bool sessionFails) {
        (sessionFails ? Fake().sessionResult : Fake().exchangeResult) = -1;
    }
    static void CardIn() { Fake().sessionResult = Fake().exchangeResult = 0; }

    TCardAccess card;
    std::vector<std::string> reports;
    std::vector<std::chrono::milliseconds> pauses;
};


// In when a session starts and the read succeeds; out when either fails;
// one card however long it stays.
TEST_F(CardPresenceTest, ACardIsInWhenTheSessionAndTheReadSucceedAndStaysOneCard) {
    for (const bool sessionFails : {true, false}) {
        SetUp();
        CardOut(sessionFails);
        Fake().card = {'A', 'B', 0, 'Z'};
        CardPresence presence = Presence(200ms, [&](int pause) {
            if (pause == 3)
                CardIn();
            if (pause == 8)
                CardOut(!sessionFails);
        });
        SensedCard sensed;
        ASSERT_TRUE(presence.WaitForCardIn(sensed));
        EXPECT_EQ(sensed.code, "AB");
        EXPECT_EQ(sensed.bytes, (std::array<std::uint8_t, 4>{'A', 'B', 0, 'Z'}));
        EXPECT_EQ(pauses.size(), 4u) << "two slices of 100 ms per 200 ms interval";
        ASSERT_TRUE(presence.WaitForCardOut());
        EXPECT_EQ(pauses.size(), 8u) << "out only once a poll failed";
        for (const auto pause : pauses)
            EXPECT_EQ(pause, 100ms);
        // What "out" looks like: the window's texts, given to whoever wants them.
        EXPECT_FALSE(reports.empty());
    }
}

// A stop request is seen within 100 ms of waiting, at any interval.
TEST_F(CardPresenceTest, AStopIsSeenWithinATenthOfASecondWhileWaiting) {
    CardOut(true);
    bool stop = false;
    CardPresence presence = Presence(5000ms, [&](int pause) { stop = pause == 2; },
                                     [&] { return stop; });
    SensedCard sensed;
    EXPECT_FALSE(presence.WaitForCardIn(sensed));
    EXPECT_EQ(pauses.size(), 2u);
    CardIn();
    stop = false;
    pauses.clear();
    EXPECT_FALSE(Presence(20ms, [&](int) { stop = true; }, [&] { return stop; }).WaitForCardOut());
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{20ms});
}

} // namespace
