// The libjpeg built for Windows from Debian's sources: the pinned version,
// and a picture that comes back from memory byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// Checks the JPEG library in two ways: its version macro must match the version the build expects,
// and a small grey picture must survive compression and decompression in memory unchanged. The
// round trip runs the two halves of the library in turn, with the encoded buffer and the error
// manager shared between them.
#define QUORVAINE_TEXT(x) #x
// The extra step expands LIBJPEG_TURBO_VERSION before # turns it into text; used directly, # would
// give the macro's name.
#define QUORVAINE_VERSION_TEXT(x) QUORVAINE_TEXT(x)

TEST(WindowsJpeg, IsTheVersionDebianShips) {
    EXPECT_STREQ(QUORVAINE_VERSION_TEXT(LIBJPEG_TURBO_VERSION), QUORVAINE_DEBIAN_JPEG_VERSION);
}

TEST(WindowsJpeg, FlatBlocksComeBackExactly) {
    // Two 8x8 blocks of one grey each: at quality 100 only their DC
    // coefficients are set, and those survive quantization exactly.
    constexpr int Width = 16, Height = 8;
    std::vector<unsigned char> pixels(Width * Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            pixels[y * Width + x] = x < 8 ? 40 : 200;

    jpeg_error_mgr errors;
    jpeg_compress_struct compress{};
    // The standard handler exits the process on a fatal error, so such a failure ends the test
    // program instead of returning here.
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    // Null and zero make jpeg_mem_dest allocate the buffer itself, which leaves the caller to free
    // it.
    unsigned char *encoded = nullptr;
    unsigned long encodedSize = 0;
    jpeg_mem_dest(&compress, &encoded, &encodedSize);
    compress.image_width = Width;
    compress.image_height = Height;
    compress.input_components = 1;
    compress.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so the colour space must be set first.
    jpeg_set_defaults(&compress);
    // Quality 100 makes every quantization step 1. Grey 40 gives a DC value of 8 * (40 - 128) =
    // -704 and grey 200 gives 576, both whole numbers.
    jpeg_set_quality(&compress, 100, TRUE);
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW row = &pixels[compress.next_scanline * Width];
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    ASSERT_GT(encodedSize, 2u);
    EXPECT_EQ(encoded[0], 0xFF); // start of image
    EXPECT_EQ(encoded[1], 0xD8);

    jpeg_decompress_struct decompress{};
    decompress.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompress);
    jpeg_mem_src(&decompress, encoded, encodedSize);
    ASSERT_EQ(jpeg_read_header(&decompress, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&decompress);
    EXPECT_EQ(decompress.output_width, static_cast<JDIMENSION>(Width));
    EXPECT_EQ(decompress.output_height, static_cast<JDIMENSION>(Height));
    EXPECT_EQ(decompress.output_components, 1);
    std::vector<unsigned char> decoded(Width * Height);
    while (decompress.output_scanline < decompress.output_height) {
        JSAMPROW row = &decoded[decompress.output_scanline * Width];
        jpeg_read_scanlines(&decompress, &row, 1);
    }
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
    // Freed only now, because the decompressor reads straight from this buffer.
    std::free(encoded);

    EXPECT_EQ(decoded, pixels);
}
