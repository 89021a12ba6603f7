// Fuzzes the platform layer's JPEG decoding: TJPEGImage::LoadFromMemory, then
// Decode at each of libjpeg's scales. Bad data must come out as an EJPEG; any
// other exception, a crash, a sanitizer report or a leak is a finding, and so
// is a decoded picture whose size or layout is not what was asked for.
#include "vcl/Jpeg.h"
#include "vcl/Resources.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

// The fuzzer carries no resources: this is never reached, since only
// LoadFromMemory is called, but the pictures' classes refer to it.
std::span<const std::uint8_t> ResourceBytes(const AnsiString &name) {
    throw Exception("Ressource introuvable : " + name);
}

namespace {

#define CHECK(condition, ...)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "jpeg_decode_fuzzer: " __VA_ARGS__);                              \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The tool decodes its own small logo. A header claiming more pixels than
// this would only measure the machine's memory: libjpeg holds a progressive
// picture whole, at full size, whatever the scale of its output.
constexpr std::int64_t MaxPixels = std::int64_t(1) << 22;

// Decodes the picture for a box 1/denominator of its size: libjpeg's scale
// Decode picks must give a picture that still covers the box.
void DecodeAt(const TJPEGImage &image, int denominator) {
    const int width = (image.Width() + denominator - 1) / denominator;
    const int height = (image.Height() + denominator - 1) / denominator;
    const int scale = image.ScaleDenominatorFor(width, height);
    const int expectedWidth = (image.Width() + scale - 1) / scale;
    const int expectedHeight = (image.Height() + scale - 1) / scale;
    CHECK(scale >= denominator && expectedWidth >= width && expectedHeight >= height,
          "%dx%d picture shown at %dx%d decoded at 1/%d", image.Width(), image.Height(), width,
          height, scale);
    try {
        const TRaster raster = image.Decode(width, height);
        CHECK(raster.Width == expectedWidth && raster.Height == expectedHeight,
              "decoded %dx%d at 1/%d, not %dx%d", raster.Width, raster.Height, scale, expectedWidth,
              expectedHeight);
        CHECK(raster.Bits != nullptr && raster.Storage != nullptr, "decoded picture has no pixels");
        CHECK(raster.Stride >= std::size_t(raster.Width) * 3 && raster.Stride % 4 == 0,
              "stride %zu for a width of %d", raster.Stride, raster.Width);
        CHECK(!raster.BottomUp, "JPEG rows come bottom-up");
        // Every row lies in the buffer: ASan checks the last pixel's last byte.
        const volatile std::uint8_t last =
            raster.Bits[raster.Stride * std::size_t(raster.Height - 1) +
                        std::size_t(raster.Width) * 3 - 1];
        (void)last;
    } catch (const EJPEG &) {
        // Corrupt data, rightly refused.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        TJPEGImage image;
        try {
            image.LoadFromMemory(data, size);
        } catch (const EJPEG &) {
            return 0;
        }
        CHECK(image.Width() > 0 && image.Height() > 0, "header read as %dx%d", image.Width(),
              image.Height());
        if (std::int64_t(image.Width()) * image.Height() > MaxPixels)
            return 0;
        for (int denominator : {1, 2, 4, 8})
            DecodeAt(image, denominator);
    } catch (const std::exception &error) {
        CHECK(false, "exception other than EJPEG: %s", error.what());
    } catch (...) {
        CHECK(false, "exception other than EJPEG, of no known type");
    }
    return 0;
}
