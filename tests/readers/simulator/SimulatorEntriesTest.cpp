// The built simulated reader, loaded as the tool loads it, with its slot
// emptied and filled from outside while the reader stays open.
#include "card/CardAccess.h"

#include "StateFileFixture.h"

namespace simulator::statefiletest {
namespace {

const std::string Missing = "Carte non pr\xE9sente";
const std::string SessionFailed = "Probleme";

class SimulatorSlotTest : public SimulatedCardTest {
protected:
    void SetUp() override {
        SimulatedCardTest::SetUp();
        slot = folder / "slot";
        environment.Set("SIMREADER_SLOT", slot.string().c_str());
        environment.Set("SIMREADER_FAULTS", nullptr);
        ASSERT_TRUE(card.Library.Load());
        card.Library.Bind();
        card.OnFailure = [this](const std::string &report) { reports.push_back(report); };
    }

    // What the operations reported, cleared for the next step.
    std::vector<std::string> Reported() { return std::exchange(reports, {}); }

    void PutIn(const std::string &name) { Put(slot, name + "\n"); }

    Environment environment;
    fs::path slot;
    TCardAccess card;
    std::vector<std::string> reports;
};

TEST_F(SimulatorSlotTest, CardsTakenOutAndPutInWhileTheReaderIsOpen) {
    Put(folder / "a", "41414141\n");
    Put(folder / "b", "42424242\n");
    card.OpenReader();
    EXPECT_EQ(Reported(), std::vector<std::string>{});

    // Empty: no session, and no card to read.
    card.StartSession();
    card.ReadCode();
    EXPECT_EQ(Reported(), (std::vector<std::string>{SessionFailed, Missing}));

    PutIn("a");
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "AAAA");
    card.WriteCode("1111");
    EXPECT_EQ(card.ReadCode(), "1111");
    EXPECT_EQ(Reported(), std::vector<std::string>{});
    EXPECT_EQ(Contents(folder / "a"), "31313131\n");
    EXPECT_EQ(Contents(folder / "b"), "42424242\n");

    // Swapped for another during the session: the commands reach the card
    // now in, as a real reader's do once it has found the card again.
    PutIn("b");
    EXPECT_EQ(card.ReadCode(), "BBBB");
    card.WriteCode("2222");
    EXPECT_EQ(Reported(), std::vector<std::string>{});
    EXPECT_EQ(Contents(folder / "a"), "31313131\n");
    EXPECT_EQ(Contents(folder / "b"), "32323232\n");

    // Taken out mid-session, then the slot's file removed.
    Put(slot, "");
    card.WriteCode("3333");
    fs::remove(slot);
    card.ReadCode();
    card.StartSession();
    EXPECT_EQ(Reported(), (std::vector<std::string>{Missing, Missing, SessionFailed}));
    EXPECT_EQ(Contents(folder / "a"), "31313131\n");
    EXPECT_EQ(Contents(folder / "b"), "32323232\n");

    // A card put in after a failed session start needs a session of its own.
    PutIn("b");
    card.ReadCode();
    EXPECT_EQ(Reported(), std::vector<std::string>{Missing});

    // The first card put back has kept what was written to it.
    PutIn("a");
    card.StartSession();
    EXPECT_EQ(card.ReadCode(), "1111");
    card.CloseReader();
    EXPECT_EQ(Reported(), std::vector<std::string>{});
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"a", "b", "slot"}));
}

} // namespace
} // namespace simulator::statefiletest
