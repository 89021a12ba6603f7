#include "Graphics.h"

#include "Ansi.h"
#include "Resources.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageReader>

QFont TFont::ToQFont() const {
    QFont font(AnsiToQString(Name));
    if (Height < 0)
        font.setPixelSize(-Height);
    else if (Height > 0)
        font.setPixelSize(Height); // cell height; close enough for a toolkit without it
    return font;
}

struct TBitmap::Data {
    QByteArray encoded;
};

TBitmap::TBitmap() : data_(std::make_unique<Data>()) {}
TBitmap::~TBitmap() = default;

void TBitmap::LoadFromResourceName(const AnsiString &name) {
    QByteArray bytes = ResourceBytes(name);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "bmp");
    if (!reader.canRead())
        throw Exception("Image bitmap non valide : " + name);
    const QSize size = reader.size();
    width_ = size.width();
    height_ = size.height();
    // Bits per pixel, from the header every bitmap begins with.
    // (at(), not [], which would copy the whole resource to write to it).
    bitsPerPixel_ = bytes.size() >= 30 ? static_cast<unsigned char>(bytes.at(28)) |
                                             static_cast<unsigned char>(bytes.at(29)) << 8
                                       : 0;
    // Kept encoded: decoded only when drawn, so the full-size picture never
    // stays in memory.
    data_->encoded = bytes;
}

QImage TBitmap::Render(int width, int height) const {
    QImage image;
    if (!image.loadFromData(data_->encoded, "BMP"))
        throw Exception("Image bitmap non valide");
    return image.convertToFormat(QImage::Format_RGB32)
        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
