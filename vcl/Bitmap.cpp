// Device-independent bitmaps: the file's headers, and its rows in place.
#include "Graphics.h"

#include <cstdint>

namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;

// Built byte by byte, lowest first, so neither the pointer's alignment nor the machine's byte
// order matters.
std::uint32_t Read32(const std::uint8_t *bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::uint16_t Read16(const std::uint8_t *bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

} // namespace

// A file header, then an information header of at least 40 bytes for a
// picture of 24 bits per pixel, uncompressed, whose rows all lie in the file.
void TBitmap::ReadHeader(std::span<const std::uint8_t> file, const AnsiString &name) {
    const auto invalid = [&name](const char *why) {
        return Exception("Image bitmap non valide" + (name.empty() ? "" : " : " + name) + " (" + why +
                         ")");
    };
    if (file.size() < FileHeaderSize + InfoHeaderSize || file[0] != 'B' || file[1] != 'M')
        throw invalid("en-t\xEAte absent");
    const std::uint8_t *info = file.data() + FileHeaderSize;
    const std::uint32_t offset = Read32(file.data() + 10);
    const std::uint32_t infoSize = Read32(info);
    const auto width = static_cast<std::int32_t>(Read32(info + 4));
    const auto height = static_cast<std::int32_t>(Read32(info + 8));
    const std::uint16_t bitsPerPixel = Read16(info + 14);
    const std::uint32_t compression = Read32(info + 16);
    if (infoSize < InfoHeaderSize || bitsPerPixel != 24 || compression != 0)
        throw invalid("24 bits non compress\xE9 attendu");
    // A negative height means the rows are stored from the top down. The limits let it be negated
    // below without overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN || width > 65535 || height > 65535 ||
        height < -65535)
        throw invalid("dimensions");
    const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
    const std::size_t stride = RasterStride(static_cast<std::size_t>(width));
    // The offset is compared with the file size before the subtraction, which therefore cannot
    // wrap. Dividing what is left by the stride avoids a product of rows and stride that has not
    // been checked yet.
    if (offset < FileHeaderSize + infoSize || offset > file.size() ||
        (file.size() - offset) / stride < rows)
        throw invalid("donn\xE9" "es tronqu\xE9" "es");
    // The fields change only once every check has passed, so a refused file leaves them as they
    // were. Exactly stride * rows bytes are kept, and Decode counts on that.
    bits_ = file.subspan(offset, stride * rows);
    width_ = width;
    height_ = static_cast<int>(rows);
    bitsPerPixel_ = bitsPerPixel;
    bottomUp_ = height > 0;
}

// The size asked for is ignored: the raster has the picture's own size.
TRaster TBitmap::Decode(int, int) const {
    if (bits_.empty())
        throw Exception("Image bitmap non valide (aucune image)");
    TRaster raster;
    raster.Width = width_;
    raster.Height = height_;
    raster.BottomUp = bottomUp_;
    // Gives back the stride ReadHeader used, with no remainder. The height cannot be zero here,
    // because bits_ is set together with a row count of at least one.
    raster.Stride = bits_.size() / static_cast<std::size_t>(height_);
    raster.Bits = bits_.data();
    raster.Storage = Copy();
    return raster;
}
