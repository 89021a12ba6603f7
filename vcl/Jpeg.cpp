#include "Jpeg.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// libjpeg reports errors through error_exit, which must not return: it jumps
// back to the function that set the jump buffer (DecodeJpeg). That function
// owns no C++ object, so nothing is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void ExitOnError(j_common_ptr info) {
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    errors->pub.format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (corrupt data libjpeg could step over) are counted, not printed.
extern "C" void CountWarning(j_common_ptr info, int level) {
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    if (level < 0) {
        if (errors->pub.num_warnings == 0)
            errors->pub.format_message(info, errors->message);
        ++errors->pub.num_warnings;
    }
}

struct Header {
    int width, height, components;
    bool progressive;
};

struct Decoded {
    unsigned char *pixels; // malloc'd, blue-green-red rows padded to four bytes
    int width, height;
    std::size_t stride;
};

// Steps 3 to 8, on the decompressor DecodeJpeg made. An error of libjpeg
// jumps from inside here back to DecodeJpeg, so this frame owns nothing:
// the pixels, once allocated, are in *out for DecodeJpeg to free. False
// when they do not fit in memory.
bool ReadJpeg(jpeg_decompress_struct *info, const unsigned char *data, std::size_t size,
              int denominator, Header *header, Decoded *out) {
    // 3. Source: the bytes in memory.
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    // 4. Header.
    jpeg_read_header(info, TRUE);
    header->width = static_cast<int>(info->image_width);
    header->height = static_cast<int>(info->image_height);
    header->components = info->num_components;
    header->progressive = jpeg_has_multiple_scans(info);
    if (out == nullptr)
        return true;
    // 5. Parameters: 24-bit, in a bitmap's byte order, at the scale asked for.
    info->out_color_space = JCS_EXT_BGR;
    info->scale_num = 1;
    info->scale_denom = static_cast<unsigned int>(denominator);
    // 6. Start.
    jpeg_start_decompress(info);
    const std::size_t stride = RasterStride(info->output_width);
    // A 32-bit size cannot hold every picture libjpeg accepts (65,500 pixels
    // a side): one that does not fit is refused, never cut short.
    const bool fits = info->output_height <= SIZE_MAX / stride;
    out->pixels = fits ? static_cast<unsigned char *>(std::malloc(stride * info->output_height)) : nullptr;
    if (out->pixels == nullptr)
        return false;
    // 7. Scan lines.
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = out->pixels + stride * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    // 8. Finish.
    jpeg_finish_decompress(info);
    out->width = static_cast<int>(info->output_width);
    out->height = static_cast<int>(info->output_height);
    out->stride = stride;
    return true;
}

// Owns the decompressor and the jump, and nothing with a destructor: the
// decompressor is set before setjmp and only handed on by pointer after
// it, so what the jump leaves of it is what libjpeg wrote. Returns false
// with libjpeg's message on any error, or on a warning while decoding.
bool DecodeJpeg(const unsigned char *data, std::size_t size, int denominator, Header *header,
                Decoded *out, char *message) {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    // 1. Error manager.
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ExitOnError;
    errors.pub.emit_message = CountWarning;
    errors.message[0] = '\0';
    if (out != nullptr)
        out->pixels = nullptr;
    if (setjmp(errors.jump)) {
        // After an error, only destroy.
        jpeg_destroy_decompress(&info);
        if (out != nullptr)
            std::free(out->pixels);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        return false;
    }
    // 2. Decompressor.
    jpeg_create_decompress(&info);
    const bool read = ReadJpeg(&info, data, size, denominator, header, out);
    // 9. Destroy.
    jpeg_destroy_decompress(&info);
    if (!read) {
        std::snprintf(message, JMSG_LENGTH_MAX, "out of memory");
        return false;
    }
    // Warnings (corrupt data libjpeg stepped over) spoil a picture, not a header.
    if (out != nullptr && errors.pub.num_warnings > 0) {
        std::free(out->pixels);
        out->pixels = nullptr;
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        return false;
    }
    return true;
}

[[noreturn]] void Raise(const char *message) {
    throw EJPEG(AnsiString("Erreur JPEG : ") + message);
}

} // namespace

void TJPEGImage::ReadHeader(std::span<const std::uint8_t> compressed, const AnsiString &) {
    Header header{};
    char message[JMSG_LENGTH_MAX];
    if (compressed.empty())
        Raise("image vide");
    if (!DecodeJpeg(compressed.data(), compressed.size(), 1, &header, nullptr, message))
        Raise(message);
    compressed_ = compressed;
    width_ = header.width;
    height_ = header.height;
    components_ = header.components;
    progressive_ = header.progressive;
}

int TJPEGImage::ScaleDenominatorFor(int width, int height) const {
    int denominator = 1;
    while (denominator < 8 && (width_ + 2 * denominator - 1) / (2 * denominator) >= width &&
           (height_ + 2 * denominator - 1) / (2 * denominator) >= height)
        denominator *= 2;
    return denominator;
}

TRaster TJPEGImage::Decode(int width, int height) const {
    if (compressed_.empty())
        Raise("aucune image");
    Header header{};
    Decoded decoded{};
    char message[JMSG_LENGTH_MAX];
    if (!DecodeJpeg(compressed_.data(), compressed_.size(), ScaleDenominatorFor(width, height),
                    &header, &decoded, message))
        Raise(message);
    TRaster raster;
    raster.Width = decoded.width;
    raster.Height = decoded.height;
    raster.Stride = decoded.stride;
    raster.Bits = decoded.pixels;
    raster.Storage = std::shared_ptr<const void>(decoded.pixels, std::free);
    return raster;
}
