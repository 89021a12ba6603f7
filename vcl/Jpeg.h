// JPEG pictures, decoded with libjpeg.
#pragma once

#include "Graphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A libjpeg error, with libjpeg's own message.
class EJPEG : public Exception {
public:
    using Exception::Exception;
};

class TJPEGImage : public TGraphic {
public:
    // Uses the resource in place, without a copy.
    void LoadFromResourceName(const AnsiString &name) override;
    // Takes a copy of the compressed bytes and reads their header.
    void LoadFromMemory(const std::uint8_t *data, std::size_t size);

    // Decoded at the smallest of libjpeg's scales (1/1, 1/2, 1/4, 1/8) that
    // still covers width x height. Corrupt data, even data libjpeg could step
    // over, is an EJPEG.
    TRaster Decode(int width, int height) const override;

    int Components() const { return components_; }
    bool Progressive() const { return progressive_; }

    // The scale denominator Decode uses for a picture shown at width x height.
    int ScaleDenominatorFor(int width, int height) const;

private:
    void ReadHeader(std::span<const std::uint8_t> compressed);

    std::shared_ptr<const std::vector<std::uint8_t>> copy_;
    std::span<const std::uint8_t> compressed_;
    int components_ = 0;
    bool progressive_ = false;
};
