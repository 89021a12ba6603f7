// Colours, fonts and pictures.
#pragma once

#include "System.h"

#include <functional>
#include <memory>

class QImage;
class QFont;

// System colours, looked up in the toolkit's palette.
enum class TColor { clBtnFace, clWindowText };

enum class TFontCharset { DEFAULT_CHARSET };

struct TFont {
    AnsiString Name = "MS Sans Serif";
    int Height = -11; // negative: character height in pixels
    TColor Color = TColor::clWindowText;
    TFontCharset Charset = TFontCharset::DEFAULT_CHARSET;

    // The toolkit's font. A family the system lacks is replaced by the
    // substitute the layer registers for it.
    QFont ToQFont() const;
};

// A picture format. Pictures are carried inside the program as resources.
class TGraphic {
public:
    virtual ~TGraphic() = default;

    // Reads the stored picture's header; throws Exception when it is missing
    // or not of this format.
    virtual void LoadFromResourceName(const AnsiString &name) = 0;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The picture stretched to width x height, 32-bit RGB. Throws
    // Exception when it cannot be decoded.
    virtual QImage Render(int width, int height) const = 0;

protected:
    int width_ = 0;
    int height_ = 0;
};

// An uncompressed device-independent bitmap, decoded by the toolkit.
class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    void LoadFromResourceName(const AnsiString &name) override;
    QImage Render(int width, int height) const override;
    int BitsPerPixel() const { return bitsPerPixel_; }

private:
    struct Data;
    std::unique_ptr<Data> data_;
    int bitsPerPixel_ = 0;
};

// Holds one graphic of any format.
class TPicture {
public:
    TGraphic *Graphic() const { return graphic_.get(); }
    // For work that may outlive the picture's hold on its graphic.
    std::shared_ptr<const TGraphic> SharedGraphic() const { return graphic_; }
    void SetGraphic(std::shared_ptr<TGraphic> graphic) {
        graphic_ = std::move(graphic);
        Changed();
    }

    template <typename Format> Format &LoadFromResourceName(const AnsiString &name) {
        auto graphic = std::make_unique<Format>();
        graphic->LoadFromResourceName(name);
        Format &loaded = *graphic;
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

    std::shared_ptr<TGraphic> graphic_;
};
