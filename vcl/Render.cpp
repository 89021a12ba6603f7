// A picture rendered at the size of its box: an area average, rows first.
#include "Graphics.h"

#include "RasterRows.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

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
// eight samples at a time, or sixteen on a processor with AVX2 where the
// build says the loader picks a function's version (VCL_FUNCTION_CLONES).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O3")))
#endif
#ifdef VCL_FUNCTION_CLONES
__attribute__((target_clones("avx2", "default")))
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
    const std::size_t stride = RasterStride(static_cast<std::size_t>(width));
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(stride * static_cast<std::size_t>(height));

    const std::size_t samples = static_cast<std::size_t>(source.Width) * 3;
    std::vector<std::uint16_t> sums(samples);
    RasterRows read(source);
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
