/*
 * Pins down the text of os::Hex, upper-case digits padded with leading zeros, and of os::HexBytes,
 * two digits a byte with no space at either end.
 */
#include "os/Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(HexTest, AValueInAtLeastItsDigits) {
    const struct {
        std::uintmax_t value;
        // A least width, not a limit: 0xAB in 8 gains six zeros, while 0 in 0 gives no digit at
        // all.
        int digits;
        const char *text;
    } cases[] = {
        {0, 2, "00"},
        {0xE9, 2, "E9"},
        {0x0F, 2, "0F"},
        {0xAB, 8, "000000AB"},
        {0x1234, 2, "1234"}, // more digits than asked for: all of them
        {0, 0, ""},
        {UINT64_MAX, 16, "FFFFFFFFFFFFFFFF"},
        {0x8000000000000000u, 1, "8000000000000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(os::Hex(c.value, c.digits), c.text) << c.value;
}

TEST(HexTest, BytesInPairsWithASpaceBetween) {
    EXPECT_EQ(os::HexBytes(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(os::HexBytes(std::vector<std::uint8_t>{0x0A}), "0A");
    EXPECT_EQ(os::HexBytes(std::vector<std::uint8_t>{0xE9, 0x80, 0x00, 0x78}), "E9 80 00 78");
}

} // namespace
