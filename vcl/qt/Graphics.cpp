#include "Widgets.h"

#include <QApplication>
#include <QPalette>

QFont ToQFont(const TFont &font) {
    QFont qfont(AnsiToQString(font.Name));
    if (font.Height < 0)
        qfont.setPixelSize(-font.Height);
    else if (font.Height > 0)
        qfont.setPixelSize(font.Height); // cell height; close enough for a toolkit without it
    return qfont;
}

QColor SystemColor(TColor color) {
    const QPalette palette = QApplication::palette();
    return color == TColor::clBtnFace ? palette.color(QPalette::Button)
                                      : palette.color(QPalette::WindowText);
}

QImage RasterToImage(const TRaster &raster) {
    // The image shares the pixels and keeps what holds them alive.
    auto *keep = new std::shared_ptr<const void>(raster.Storage);
    const QImage shared(
        raster.Bits, raster.Width, raster.Height, static_cast<qsizetype>(raster.Stride),
        QImage::Format_BGR888, [](void *holder) { delete static_cast<std::shared_ptr<const void> *>(holder); },
        keep);
    return raster.BottomUp ? shared.mirrored(false, true) : shared;
}

QImage RenderPicture(const TGraphic &graphic, int width, int height) {
    return RenderedToImage(graphic.Render(width, height));
}

// A plain loop: the toolkit's general conversion costs several times more.
QImage RenderedToImage(const TRaster &raster) {
    QImage image(raster.Width, raster.Height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < raster.Height; ++y) {
        const int stored = raster.BottomUp ? raster.Height - 1 - y : y;
        const std::uint8_t *in = raster.Bits + raster.Stride * static_cast<std::size_t>(stored);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < raster.Width; ++x, in += 3)
            out[x] = qRgb(in[2], in[1], in[0]);
    }
    return image;
}
