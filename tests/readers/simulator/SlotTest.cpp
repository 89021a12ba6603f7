// The slot file: which card's state file it names, and when the slot counts
// as empty.
#include "Slot.h"

#include "StateFileFixture.h"

namespace simulator::statefiletest {
namespace {

// A relative name is taken from the slot file's own folder, so "cards/b\n" gives folder /
// "cards/b", while an absolute path stays as it is. The cards named are never created here: naming
// one does not need it to exist.
TEST_F(SimulatedCardTest, TheSlotFileNamesTheCardInItOrNone) {
    const fs::path slot = folder / "slot";
    // One byte over the limit and without a line end, so its size is what rules it out.
    const std::string big(MaxSlotFileBytes + 1, 'a');
    const struct {
        std::optional<std::string> contents; // nothing: no slot file at all
        std::optional<fs::path> card;
        std::string said;
    } cases[] = {
        {std::nullopt, std::nullopt, ""},
        {"", std::nullopt, ""},
        {"\n", std::nullopt, ""},
        {"\r\n", std::nullopt, ""},
        {"a", folder / "a", ""},
        {"cards/b\n", folder / "cards/b", ""},
        {"cards/b\r\n", folder / "cards/b", ""},
        {(folder / "elsewhere").string() + "\n", folder / "elsewhere", ""},
        {"a\nb\n", std::nullopt, "holds more than one line; the slot counts as empty"},
        {big, std::nullopt, "holds more than 4096 bytes, not one path; the slot counts as empty"},
    };
    for (const auto &c : cases) {
        fs::remove(slot);
        // No file and a file of no bytes are separate cases; both mean an empty slot with no
        // problem reported.
        if (c.contents)
            Put(slot, *c.contents);
        std::string problem;
        EXPECT_EQ(CardInSlot(slot, problem), c.card) << c.contents.value_or("(none)");
        if (c.said.empty())
            EXPECT_EQ(problem, "") << c.contents.value_or("(none)");
        else
            EXPECT_NE(problem.find("the slot file '" + slot.string() + "' " + c.said),
                      std::string::npos)
                << problem;
    }
    // The last row's file has to go first, or no folder could be made under that name.
    fs::remove(slot);
    fs::create_directory(slot);
    std::string problem;
    EXPECT_EQ(CardInSlot(slot, problem), std::nullopt);
    EXPECT_NE(problem.find("is a folder, not a regular file; the slot counts as empty"),
              std::string::npos)
        << problem;
}

} // namespace
} // namespace simulator::statefiletest
