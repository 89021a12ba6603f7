// Colours, fonts and pictures.
#pragma once

#include "System.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// System colours, looked up in the toolkit's palette.
enum class TColor { clBtnFace, clWindowText };

struct TFont {
    AnsiString Name = "MS Sans Serif";
    int Height = -11; // negative: character height in pixels
    TColor Color = TColor::clWindowText;
    std::uint8_t Charset = DEFAULT_CHARSET;
};

// Decoded pixels, laid out as a device-independent bitmap is: 24 bits per
// pixel in blue, green, red order, each row padded to four bytes.
struct TRaster {
    int Width = 0;
    int Height = 0;
    bool BottomUp = false;   // the first row in memory is the picture's bottom row
    std::size_t Stride = 0;  // bytes from one row to the next
    const std::uint8_t *Bits = nullptr;
    std::shared_ptr<const void> Storage; // keeps Bits alive; null for a resource
};

// The bytes of a row of `width` pixels in a TRaster: three a pixel, padded
// to four.
inline std::size_t RasterStride(std::size_t width) { return (width * 3 + 3) & ~std::size_t(3); }

// A picture format. Pictures are carried inside the program as resources.
class TGraphic {
public:
    virtual ~TGraphic() = default;

    // Reads the stored picture's header; throws Exception when it is missing
    // or not of this format.
    virtual void LoadFromResourceName(const AnsiString &name) = 0;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The pixels at the smallest size the format can decode to that still
    // covers width x height (the full size where it has no cheaper one); the
    // backend stretches them to the box. Throws Exception when the picture
    // cannot be decoded.
    virtual TRaster Decode(int width, int height) const = 0;

    // The picture at exactly width x height, top row first: each pixel the
    // average of the decoded pixels it covers (weighted in 256ths by how
    // much of each it covers), read straight from Decode's rows (a bitmap's
    // own, from the program's file when it is carried there), so no
    // full-size copy is ever made. Uses no toolkit
    // and makes no static object: it may run on a helper thread until exit.
    // Throws as Decode does.
    TRaster Render(int width, int height) const;

protected:
    int width_ = 0;
    int height_ = 0;
};

// A picture read from the bytes of a file of its format: a resource's, in
// place, or a copy of bytes given.
class TStoredGraphic : public TGraphic {
public:
    // Uses the resource in place, without a copy.
    void LoadFromResourceName(const AnsiString &name) override;
    // Takes a copy of the file's bytes and reads their header.
    void LoadFromMemory(const std::uint8_t *data, std::size_t size);

protected:
    // Reads the header of the file in `bytes`, which stay as long as the
    // graphic does, and keeps what Decode needs of them. Throws Exception
    // when they are not a picture of this format; `name` is the resource's,
    // empty for bytes given.
    virtual void ReadHeader(std::span<const std::uint8_t> bytes, const AnsiString &name) = 0;
    // What keeps the bytes alive: null for a resource.
    const std::shared_ptr<const std::vector<std::uint8_t>> &Copy() const { return copy_; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> copy_;
};

// An uncompressed 24-bit device-independent bitmap, drawn from its own bytes.
class TBitmap : public TStoredGraphic {
public:
    TRaster Decode(int width, int height) const override;
    int BitsPerPixel() const { return bitsPerPixel_; }

protected:
    void ReadHeader(std::span<const std::uint8_t> file, const AnsiString &name) override;

private:
    std::span<const std::uint8_t> bits_;
    int bitsPerPixel_ = 0;
    bool bottomUp_ = true;
};

// Holds one graphic of any format. A graphic given to a picture is the
// picture's alone and is never changed again: a backend may be rendering it
// on another thread.
class TPicture {
public:
    const TGraphic *Graphic() const { return graphic_.get(); }
    // For work that may outlive the picture's hold on its graphic.
    std::shared_ptr<const TGraphic> SharedGraphic() const { return graphic_; }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) {
        graphic_ = std::move(graphic);
        Changed();
    }

    template <typename Format> const Format &LoadFromResourceName(const AnsiString &name) {
        auto graphic = std::make_unique<Format>();
        graphic->LoadFromResourceName(name);
        const Format &loaded = *graphic;
        SetGraphic(std::move(graphic));
        return loaded;
    }

    // Runs when another graphic is given.
    std::function<void()> OnChange;

private:
    void Changed() {
        if (OnChange)
            OnChange();
    }

    std::shared_ptr<const TGraphic> graphic_;
};
