// JPEG pictures, decoded with libjpeg.
#pragma once

#include "Graphics.h"

#include <span>

// A libjpeg error, with libjpeg's own message.
class EJPEG : public Exception {
public:
    using Exception::Exception;
};

class TJPEGImage : public TStoredGraphic {
public:
    // Decoded at the smallest of libjpeg's scales (1/1, 1/2, 1/4, 1/8) that
    // still covers width x height. Corrupt data, even data libjpeg could step
    // over, is an EJPEG.
    TRaster Decode(int width, int height) const override;

    int Components() const { return components_; }
    bool Progressive() const { return progressive_; }

    // The scale denominator Decode uses for a picture shown at width x height.
    int ScaleDenominatorFor(int width, int height) const;

protected:
    void ReadHeader(std::span<const std::uint8_t> compressed, const AnsiString &name) override;

private:
    std::span<const std::uint8_t> compressed_;
    int components_ = 0;
    bool progressive_ = false;
};
