#include "Graphics.h"

#include "ProgramFile.h"
#include "Resources.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;

std::uint32_t Read32(const std::uint8_t *bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::uint16_t Read16(const std::uint8_t *bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

} // namespace

void TBitmap::LoadFromResourceName(const AnsiString &name) {
    ReadHeader(ResourceBytes(name), name);
    copy_.reset();
}

void TBitmap::LoadFromMemory(const std::uint8_t *data, std::size_t size) {
    auto copy = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
    ReadHeader(*copy, "");
    copy_ = std::move(copy);
}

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
    if (width <= 0 || height == 0 || height == INT32_MIN || width > 65535 || height > 65535 ||
        height < -65535)
        throw invalid("dimensions");
    const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    if (offset < FileHeaderSize + infoSize || offset > file.size() ||
        (file.size() - offset) / stride < rows)
        throw invalid("donn\xE9" "es tronqu\xE9" "es");
    bits_ = file.subspan(offset, stride * rows);
    width_ = width;
    height_ = static_cast<int>(rows);
    bitsPerPixel_ = bitsPerPixel;
    bottomUp_ = height > 0;
}

TRaster TBitmap::Decode(int, int) const {
    if (bits_.empty())
        throw Exception("Image bitmap non valide (aucune image)");
    TRaster raster;
    raster.Width = width_;
    raster.Height = height_;
    raster.BottomUp = bottomUp_;
    raster.Stride = bits_.size() / static_cast<std::size_t>(height_);
    raster.Bits = bits_.data();
    raster.Storage = copy_;
    return raster;
}

namespace {

// What each destination pixel along one axis takes from the source: the
// source pixels its interval covers, each weighted by the share of the
// interval it covers, in 256ths (rounded so that they add up to 256).
struct Spans {
    std::vector<int> first;         // per destination pixel
    std::vector<std::size_t> start; // into weights, per destination pixel, and the end
    std::vector<std::uint16_t> weights;
};

Spans SpansOf(int source, int destination) {
    Spans spans;
    const auto src = static_cast<std::uint64_t>(source);
    const auto dst = static_cast<std::uint64_t>(destination);
    for (std::uint64_t d = 0; d < dst; ++d) {
        // In units of 1/destination: the pixel covers [begin, end), source
        // pixel s covers [s * dst, (s + 1) * dst).
        const std::uint64_t begin = d * src, end = begin + src;
        spans.first.push_back(static_cast<int>(begin / dst));
        spans.start.push_back(spans.weights.size());
        std::uint64_t covered = 0, given = 0;
        for (std::uint64_t s = begin / dst; s * dst < end; ++s) {
            covered += std::min(end, (s + 1) * dst) - std::max(begin, s * dst);
            const std::uint64_t upTo = (covered * 256 + src / 2) / src;
            spans.weights.push_back(static_cast<std::uint16_t>(upTo - given));
            given = upTo;
        }
    }
    spans.start.push_back(spans.weights.size());
    return spans;
}

// sums[i] (=|+=) line[i] * weight, in 16 bits: a row's weights add up to
// 256, so a sum never passes 255 x 256. Written so the compiler can do it
// eight samples at a time.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O3")))
#endif
void Accumulate(std::uint16_t *__restrict sums, const std::uint8_t *__restrict line, std::size_t count,
                std::uint16_t weight, bool first) {
    if (first)
        for (std::size_t i = 0; i < count; ++i)
            sums[i] = static_cast<std::uint16_t>(line[i] * weight);
    else
        for (std::size_t i = 0; i < count; ++i)
            sums[i] = static_cast<std::uint16_t>(sums[i] + line[i] * weight);
}

// The source's rows, top first, in the order Render reads them. A
// resource's rows are copied from the program's file a block at a time
// rather than read through memory (see ProgramFile.h).
class SourceRows {
public:
    explicit SourceRows(const TRaster &source)
        : source_(source), file_(source.Storage == nullptr ? source.Bits : nullptr,
                                 source.Stride * static_cast<std::size_t>(source.Height)) {
        if (file_.IsOpen())
            block_.resize(std::max<std::size_t>(1, BlockBytes / source.Stride) * source.Stride);
    }

    const std::uint8_t *Row(int row) {
        const int stored = source_.BottomUp ? source_.Height - 1 - row : row;
        const std::uint8_t *inMemory = source_.Bits + source_.Stride * static_cast<std::size_t>(stored);
        if (block_.empty())
            return inMemory;
        if (stored < first_ || stored >= first_ + count_) {
            // The block runs on in the direction of reading.
            const int rows = static_cast<int>(block_.size() / source_.Stride);
            first_ = source_.BottomUp ? std::max(0, stored - rows + 1) : stored;
            count_ = std::min(rows, source_.BottomUp ? stored - first_ + 1 : source_.Height - first_);
            if (!file_.Read(source_.Bits + source_.Stride * static_cast<std::size_t>(first_),
                            source_.Stride * static_cast<std::size_t>(count_), block_.data())) {
                block_.clear();
                return inMemory;
            }
        }
        return block_.data() + source_.Stride * static_cast<std::size_t>(stored - first_);
    }

private:
    static constexpr std::size_t BlockBytes = 64 * 1024;
    const TRaster &source_;
    ProgramFileReader file_;
    std::vector<std::uint8_t> block_;
    int first_ = 0, count_ = 0;
};

} // namespace

// Rows first: each destination row is the weighted sum of the source rows it
// covers, read in place; then that row's columns are summed the same way,
// and the whole divided by 256 x 256, rounded.
TRaster TGraphic::Render(int width, int height) const {
    if (width <= 0 || height <= 0)
        return TRaster{};
    const TRaster source = Decode(width, height);
    if (source.Width <= 0 || source.Height <= 0 || source.Bits == nullptr)
        throw Exception("Image non valide (aucune image)");
    const Spans columns = SpansOf(source.Width, width);
    const Spans rows = SpansOf(source.Height, height);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(stride * static_cast<std::size_t>(height));

    const std::size_t samples = static_cast<std::size_t>(source.Width) * 3;
    std::vector<std::uint16_t> sums(samples);
    SourceRows read(source);
    for (int y = 0; y < height; ++y) {
        const auto yi = static_cast<std::size_t>(y);
        for (std::size_t k = rows.start[yi]; k < rows.start[yi + 1]; ++k) {
            const int row = rows.first[yi] + static_cast<int>(k - rows.start[yi]);
            Accumulate(sums.data(), read.Row(row), samples, rows.weights[k], k == rows.start[yi]);
        }
        std::uint8_t *out = pixels->data() + stride * yi;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::uint16_t *sum = sums.data() + static_cast<std::size_t>(columns.first[x]) * 3;
            std::uint32_t b = 0, g = 0, r = 0;
            for (std::size_t k = columns.start[x]; k < columns.start[x + 1]; ++k) {
                const std::uint32_t weight = columns.weights[k];
                b += sum[0] * weight;
                g += sum[1] * weight;
                r += sum[2] * weight;
                sum += 3;
            }
            out[x * 3] = static_cast<std::uint8_t>((b + 32768) >> 16);
            out[x * 3 + 1] = static_cast<std::uint8_t>((g + 32768) >> 16);
            out[x * 3 + 2] = static_cast<std::uint8_t>((r + 32768) >> 16);
        }
    }

    TRaster raster;
    raster.Width = width;
    raster.Height = height;
    raster.Stride = stride;
    raster.Bits = pixels->data();
    raster.Storage = std::move(pixels);
    return raster;
}
