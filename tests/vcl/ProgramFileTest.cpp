// The bitmap carried in the program is read from the program's file a block
// of rows at a time: whatever the size, the same pixels as from a copy in
// memory. Only the program's own bytes are read so.
#include "vcl/Graphics.h"
#include "vcl/ProgramFile.h"
#include "vcl/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Size {
    int width, height;
};

void PrintTo(const Size &size, std::ostream *out) { *out << size.width << "x" << size.height; }

class ResourceRendering : public testing::TestWithParam<Size> {};

TEST_P(ResourceRendering, IsTheSameAsFromACopyInMemory) {
    const auto [width, height] = GetParam();
    const std::span<const std::uint8_t> bytes = ResourceBytes("CARD_READER");
    ASSERT_TRUE(ProgramFileReader(bytes.data(), bytes.size()).IsOpen());
    TBitmap inProgram, inMemory;
    inProgram.LoadFromResourceName("CARD_READER");
    inMemory.LoadFromMemory(bytes.data(), bytes.size());
    const TRaster fromFile = inProgram.Render(width, height), fromMemory = inMemory.Render(width, height);
    ASSERT_EQ(fromFile.Stride, fromMemory.Stride);
    EXPECT_EQ(std::memcmp(fromFile.Bits, fromMemory.Bits, fromFile.Stride * static_cast<std::size_t>(height)), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResourceRendering,
                         testing::Values(Size{294, 216}, Size{978, 906}, Size{978, 1}, Size{1000, 1200}),
                         [](const testing::TestParamInfo<Size> &size) {
                             return std::to_string(size.param.width) + "x" + std::to_string(size.param.height);
                         });

TEST(ProgramFile, ReadsOnlyTheProgramsOwnBytes) {
    const std::vector<std::uint8_t> heap(4096, 1);
    EXPECT_FALSE(ProgramFileReader(heap.data(), heap.size()).IsOpen());
    const std::span<const std::uint8_t> bytes = ResourceBytes("CARD_READER");
    const ProgramFileReader file(bytes.data(), bytes.size());
    std::uint8_t first[16];
    ASSERT_TRUE(file.Read(bytes.data(), sizeof first, first));
    EXPECT_EQ(std::memcmp(first, bytes.data(), sizeof first), 0);
    EXPECT_FALSE(file.Read(bytes.data() + bytes.size() - 8, sizeof first, first)); // past its end
}

} // namespace
