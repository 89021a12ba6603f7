// The simulated card's state file on every system: its parser, and that no
// file given in its place is read whole or replaced.
#include "StateFileFixture.h"

#include <cstdint>
#include <span>

namespace simulator::statefiletest {
namespace {

// Passes the length explicitly, so a NUL inside the text reaches the parser instead of ending the
// text early.
std::optional<CardCode> Parse(const std::string &text) {
    return ParseCardState(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

// The rows allow at most one byte order mark, eight digits in either case, then LF, CR, CR LF or
// nothing. Digits pair up in order: "0a1B2c3D" gives 0x0A, 0x1B, 0x2C, 0x3D.
TEST(ParseCardState, TakesEightHexDigitsAndOneOptionalLineEndOnly) {
    const struct {
        // Some literals are split because an escape would swallow the digits after it: "\0334"
        // would begin with octal 033. The row with a NUL states its length, 4 + 1 + 3 + 1 = 9,
        // since a plain literal would be cut at the NUL.
        std::string text;
        std::optional<CardCode> code;
    } cases[] = {
        {"31323334\n", CardCode{'1', '2', '3', '4'}},
        {"0a1B2c3D", CardCode{0x0A, 0x1B, 0x2C, 0x3D}},
        {"FFFFFFFF\n", CardCode{0xFF, 0xFF, 0xFF, 0xFF}},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"3132333", std::nullopt},
        {"313233344", std::nullopt},
        {"31323334\n\n", std::nullopt},
        // As a text editor saves it: CR LF, and a UTF-8 byte order mark.
        {"31323334\r\n", CardCode{'1', '2', '3', '4'}},
        {"31323334\r", CardCode{'1', '2', '3', '4'}},
        {"\xEF\xBB\xBF" "31323334\r\n", CardCode{'1', '2', '3', '4'}},
        {"\xEF\xBB\xBF" "31323334", CardCode{'1', '2', '3', '4'}},
        {"\xEF\xBB" "31323334", std::nullopt},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "31323334", std::nullopt},
        {"31323334\n\r", std::nullopt},
        {"31323334\r\r\n", std::nullopt},
        {"\xEF\xBB\xBF", std::nullopt},
        {" 31323334", std::nullopt},
        {"3132333G\n", std::nullopt},
        {"0x313233\n", std::nullopt},
        {std::string("3132\0" "334\n", 9), std::nullopt},
        {"31323334 ", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Parse(c.text), c.code) << "'" << c.text << "'";
}

TEST_F(SimulatedCardTest, SavesThroughNoOtherFileAndReadsBack) {
    fs::remove_all(folder); // the folder is made on the first save
    SaveSaying(state, true);
    EXPECT_EQ(Contents(state), WrittenText);
    // A temporary file left beside the card would show up here as a second name.
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
    EXPECT_EQ(LoadCardCode(state), Written);

    // Small values show that leading zeros are written. SaveSaying cannot be used for this save,
    // as it always saves Written.
    const CardCode next{0, 1, 2, 3};
    ASSERT_TRUE(SaveCardCode(state, next));
    EXPECT_EQ(Contents(state), "00010203\n");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
    EXPECT_EQ(LoadCardCode(state), next);
}

// The size limit is tested from both sides: 64 bytes are refused for their digits, 65 for their
// number. In the last row, 9 + 200 = 209 bytes, a good first line does not rescue the file.
TEST_F(SimulatedCardTest, ABadStateFileGivesAFreshCardAndSaysWhy) {
    const std::string big(200, '0');
    const struct {
        std::string contents;
        std::string said;
    } cases[] = {
        {"3132333\n", "corrupt card state in '" + state.string() + "' (expected eight hex digits)"},
        {std::string(64, 'A'), "(expected eight hex digits)"},
        {std::string(65, 'A'), "(more than 64 bytes; expected eight hex digits)"},
        {"31323334\n" + big, "(more than 64 bytes; expected eight hex digits)"},
    };
    for (const auto &c : cases) {
        Put(state, c.contents);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(LoadCardCode(state), FreshCardCode);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("; using a fresh card holding 1234\n"), std::string::npos) << said;
    }
    ::testing::internal::CaptureStderr();
    // A missing file has its own wording, compared in full, so it cannot pass for a corrupt card.
    EXPECT_EQ(LoadCardCode(folder / "none"), FreshCardCode);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "simulated reader: no card state in '" + (folder / "none").string() +
                  "'; using a fresh card holding 1234\n");
}

// A file far bigger than a card state is neither read nor replaced.
TEST_F(SimulatedCardTest, AHugeFileIsNeitherReadNorReplaced) {
    {
        std::ofstream out(state, std::ios::binary);
        // Writing one byte at offset 199,999,999 makes the file 200,000,000 bytes long without
        // writing the rest. The enclosing block closes the stream before the file is loaded.
        out.seekp(200 * 1000 * 1000 - 1);
        out.put('\n');
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCardCode(state), FreshCardCode);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("corrupt card state in '" + state.string() +
                        "' (more than 64 bytes; expected eight hex digits)"),
              std::string::npos)
        << said;

    const std::string refused = SaveSaying(state, false);
    EXPECT_NE(refused.find("the card's code is not saved: '" + state.string() +
                           "' holds 200000000 bytes, more than a card state, and is left as it "
                           "is; remove it, or point SIMREADER_STATE_FILE at another file"),
              std::string::npos)
        << refused;
    EXPECT_EQ(fs::file_size(state), 200u * 1000 * 1000);
}

// A file made read-only is a write-protected card: the write fails, and the
// file and its mark stay as they are.
TEST_F(SimulatedCardTest, AReadOnlyStateFileIsAWriteProtectedCard) {
    // A save would leave "A1B2C3D4\n", so this other code with its CR LF reveals any rewrite.
    Put(state, "31323334\r\n");
    fs::permissions(state, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::string refused = SaveSaying(state, false);
    EXPECT_NE(refused.find("the card's code is not saved: '" + state.string() +
                           "' is read-only, a write-protected card, and is left as it is; to "
                           "write the card, make it writable ("),
              std::string::npos)
        << refused;
    EXPECT_EQ(Contents(state), "31323334\r\n");
    EXPECT_EQ(fs::status(state).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(LoadCardCode(state), (CardCode{'1', '2', '3', '4'}));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
    // Makes the file writable again for TearDown, because Windows can refuse to delete a read-only
    // file. The checks above are EXPECTs, not ASSERTs, so a failed one still lets this line run.
    fs::permissions(state, fs::perms::owner_write, fs::perm_options::add);
}

// Takes each sequence's length from the high bits of its first byte: 0xxxxxxx is 1, 110xxxxx 2,
// 1110xxxx 3, 11110xxx 4, and anything else 0, which is invalid. For example, 0xC3 >> 5 is 6, so
// two bytes. Empty text is valid.
bool ValidUtf8(const std::string &text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3
                                                   : (byte >> 3) == 30 ? 4 : 0;
        // Must come before the inner loop: it keeps a sequence cut off at the end from being read
        // past the text, and a length of 0 would never move i on.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Under folders named in letters of any script, the card is kept; every line
// is UTF-8, the path as it is and the system's own words with it.
TEST_F(SimulatedCardTest, AnyFolderNameKeepsTheCardAndItsLinesAreUtf8) {
    // The second name has letters outside Latin-1, so a path forced through that character set
    // would not survive.
    for (const char8_t *name : {u8"st-H\u00e9l\u00e8ne", u8"\u0141ukasz\u674e"}) {
        const fs::path named = folder / fs::path(name);
        const fs::path file = named / "card";
        SaveSaying(file, true);
        EXPECT_EQ(Contents(file), WrittenText);
        EXPECT_EQ(LoadCardCode(file), Written);

        // A folder that cannot be made, under a plain file.
        Put(named / "blocker", "x");
        const fs::path blocked = named / "blocker" / fs::path(name) / "card";
        const std::string said = SaveSaying(blocked, false);
        // The message is expected to name the folder that could not be made, not the card in it,
        // hence parent_path(). u8string() gives UTF-8 whatever the system's own path encoding is.
        const std::u8string path = blocked.parent_path().u8string();
        EXPECT_TRUE(ValidUtf8(said)) << said;
        std::string quoted = "'";
        quoted.append(path.begin(), path.end());
        EXPECT_NE(said.find(quoted), std::string::npos) << said;
std::u8string systems;
        // An ASSERT in the helper returns from the helper alone; this wrapper ends the test too,
        // so an empty text is not searched for, which would always be found.
        ASSERT_NO_FATAL_FAILURE(WordsForAFolderUnderAFile(systems));
        EXPECT_NE(said.find(std::string(systems.begin(), systems.end())), std::string::npos) << said;
    }
}

TEST_F(SimulatedCardTest, AFolderAsTheStateFileIsLeftAlone) {
    fs::create_directory(state);
    Put(state / "inside", "kept");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCardCode(state), FreshCardCode);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is a folder, not a regular file"), std::string::npos) << said;

    const std::string refused = SaveSaying(state, false);
    EXPECT_NE(refused.find("is a folder, not a regular file, and is left as it is"),
              std::string::npos)
        << refused;
    EXPECT_TRUE(fs::is_directory(state));
    EXPECT_EQ(Contents(state / "inside"), "kept");
    // The folder still stands under its own name, with nothing left next to it by the refused
    // save.
    EXPECT_EQ(Names(folder), std::vector<std::string>{"card"});
}

} // namespace
} // namespace simulator::statefiletest
