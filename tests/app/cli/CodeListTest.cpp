// The codes of a run, from a file or a sequence: what is taken, and what is
// refused with the line or the code that is wrong.
#include "CodeList.h"
#include "CodeSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps just the typed text of each code, in list order, so one comparison checks content, order
// and count together. The problem text is dropped, so a caller that needs it checks it separately.
std::vector<std::string> Typed(const cli::CodeListResult &result) {
    std::vector<std::string> typed;
    for (const cli::CardCode &code : result.codes)
        typed.push_back(code.typed);
    return typed;
}

TEST(CodeListTest, TakesOneCodePerLineSkippingBlankAndCommentLines) {
    // The input starts with a UTF-8 byte order mark, mixes CRLF with LF, and has an empty line, a
    // line of spaces and an indented comment. The last code has no line end and must still be
    // taken.
    const cli::CodeListResult result = cli::ParseCodeList(
        "\xEF\xBB\xBF# run of 19 December\r\n0001\r\n\r\n   \n  # a note\n\xC3\xA9t\xC3\xA9\n0002", false);
    EXPECT_EQ(result.problem, "");
    EXPECT_EQ(Typed(result), (std::vector<std::string>{"0001", "\xC3\xA9t\xC3\xA9", "0002"}));
    // The typed text stays UTF-8 but the card gets one byte per character: C3 A9 becomes E9, so
    // five typed bytes become three.
    EXPECT_EQ(result.codes[1].bytes, "\xE9t\xE9");
}

TEST(CodeListTest, RefusesABadListNamingTheLine) {
    const struct {
        const char *text;
        bool replace;
        const char *problem;
    } cases[] = {
        {"0001\n12345\n", false,
         "line 2: the code is refused: it has 5 characters, more than the card's 4 (--replace "
         "writes it as the window does)"},
        {"0001\n\n0002\n0001\n", false, "line 4: the card would hold the same code as line 1"},
        // The same bytes on the card, from two texts.
        {"ABCD\nABCDE\n", true, "line 2: the card would hold the same code as line 1"},
        {"0001\n\xFF\x41\n", false,
         "line 2: the code is refused: byte 0xFF (character 1) is not UTF-8 text (--replace "
         "writes it as the window does)"},
        {"# nothing\n\n", false, "no code to write"},
        {"", false, "no code to write"},
    };
    for (const auto &c : cases) {
        const cli::CodeListResult result = cli::ParseCodeList(c.text, c.replace);
        EXPECT_EQ(result.problem, c.problem) << c.text;
        // One bad line empties the whole result, good codes before it included.
        EXPECT_TRUE(result.codes.empty()) << c.text;
    }
}

TEST(CodeSequenceTest, CountsTheTrailingDigitsUpKeepingWidthAndPrefix) {
    // The first code counts as one of the 500, so the last is 1 + 499 = 500, padded to the four
    // digits of the start.
    const cli::CodeListResult numbers = cli::MakeCodeSequence("0001", 500, false);
    ASSERT_EQ(numbers.problem, "");
    ASSERT_EQ(numbers.codes.size(), 500u);
    EXPECT_EQ(numbers.codes.front().typed, "0001");
    EXPECT_EQ(numbers.codes[9].typed, "0010");
    EXPECT_EQ(numbers.codes.back().typed, "0500");

    const cli::CodeListResult lettered = cli::MakeCodeSequence("A001", 20, false);
    ASSERT_EQ(lettered.codes.size(), 20u);
    EXPECT_EQ(lettered.codes.back().typed, "A020");

    // 9999 is the highest number four digits hold, so two codes from 9998 just fit.
    EXPECT_EQ(Typed(cli::MakeCodeSequence("9998", 2, false)),
              (std::vector<std::string>{"9998", "9999"}));
}

TEST(CodeSequenceTest, RefusesWhatCannotBeCountedBeforeAnyCard) {
    // Three codes from 9998 would end at 10000, and two from AB9 at 10, each one digit too wide.
    // 00001 has room to count but is longer than the card's four characters, so the refusal names
    // the code by its place.
    const struct {
        const char *first;
        long long count;
        const char *problem;
    } cases[] = {
        {"9998", 3, "counting 3 codes from 9998 would need more than its 4 digits"},
        {"AB9", 2, "counting 2 codes from AB9 would need more than its 1 digit"},
        {"ABCD", 2, "the first code \"ABCD\" does not end in a digit"},
        {"0001", 0, "no code to write"},
        {"00001", 2,
         "code 1 (00001): the code is refused: it has 5 characters, more than the card's 4 "
         "(--replace writes it as the window does)"},
    };
    for (const auto &c : cases) {
        const cli::CodeListResult result = cli::MakeCodeSequence(c.first, c.count, false);
        EXPECT_EQ(result.problem, c.problem) << c.first;
        EXPECT_TRUE(result.codes.empty()) << c.first;
    }
}

} // namespace
