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
    return RasterToImage(graphic.Decode(width, height))
        .convertToFormat(QImage::Format_RGB32)
        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
