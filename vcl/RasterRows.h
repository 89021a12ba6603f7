// A raster's rows, top first, for a reader that goes through them in order
// (the renderer). A resource's rows are copied from the program's file a
// block at a time rather than read through memory (see ProgramFile.h).
#pragma once

#include "Graphics.h"
#include "ProgramFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class RasterRows {
public:
    // The raster must outlive the reader.
    explicit RasterRows(const TRaster &raster);

    // The row'th row from the top; valid until the next call.
    const std::uint8_t *Row(int row);

private:
    static constexpr std::size_t BlockBytes = 64 * 1024;
    const TRaster &raster_;
    ProgramFileReader file_;
    std::vector<std::uint8_t> block_; // empty: rows are read in memory
    int first_ = 0, count_ = 0;       // the stored rows the block holds
};
