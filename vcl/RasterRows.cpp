/*
 * Hands out a raster's rows by picture position, from blocks read out of the program's file where
 * possible, otherwise straight from memory.
 */
#include "RasterRows.h"

#include <algorithm>

RasterRows::RasterRows(const TRaster &raster)
    : raster_(raster), file_(raster.Storage == nullptr ? raster.Bits : nullptr,
                             raster.Stride * static_cast<std::size_t>(raster.Height)) {
    // Room for at least one whole row, even one longer than BlockBytes; an empty block_ selects
    // memory.
    if (file_.IsOpen())
        block_.resize(std::max<std::size_t>(1, BlockBytes / raster.Stride) * raster.Stride);
}

// The result may point into block_, which a later call can overwrite.
const std::uint8_t *RasterRows::Row(int row) {
    const int stored = raster_.BottomUp ? raster_.Height - 1 - row : row;
    const std::uint8_t *inMemory = raster_.Bits + raster_.Stride * static_cast<std::size_t>(stored);
    if (block_.empty())
        return inMemory;
    if (stored < first_ || stored >= first_ + count_) {
        // The block runs on in the direction of reading.
        const int rows = static_cast<int>(block_.size() / raster_.Stride);
        // Bottom-up, 100 rows, 10 to a block: row 0 is stored row 99, so 90 to 99 are read.
        first_ = raster_.BottomUp ? std::max(0, stored - rows + 1) : stored;
        count_ = std::min(rows, raster_.BottomUp ? stored - first_ + 1 : raster_.Height - first_);
        if (!file_.Read(raster_.Bits + raster_.Stride * static_cast<std::size_t>(first_),
                        raster_.Stride * static_cast<std::size_t>(count_), block_.data())) {
            // Later calls then use memory too.
            block_.clear();
            return inMemory;
        }
    }
    return block_.data() + raster_.Stride * static_cast<std::size_t>(stored - first_);
}
