#include "Graphics.h"

#include "Ansi.h"

#include <QApplication>
#include <QPalette>

namespace {

// A family Linux lacks is named by the face drawn in its place at the same
// pixel size, directly: through the toolkit's substitution, each first
// lookup would search for the missing family and its fallbacks first.
QString FamilyOf(const AnsiString &name) {
    if (name == "MS Sans Serif")
        return QStringLiteral("Liberation Sans");
    return AnsiToQString(name);
}

} // namespace

QFont ToQFont(const TFont &font) {
    QFont qfont(FamilyOf(font.Name));
    if (font.Height < 0)
        qfont.setPixelSize(-font.Height);
    else if (font.Height > 0)
        qfont.setPixelSize(font.Height); // cell height; close enough for a toolkit without it
    return qfont;
}

namespace {
QFont &KeptDesktopFont() {
    static auto *font = new QFont; // never destroyed: a box may be up at exit
    return *font;
}
} // namespace

void UseLayerFontByDefault() {
    KeptDesktopFont() = QApplication::font();
    QApplication::setFont(ToQFont(TFont{}));
    // After the default, which drops the fonts given per class: menus (a
    // line edit's own) are drawn in the desktop's, as on Windows.
    QApplication::setFont(KeptDesktopFont(), "QMenu");
}

QFont DesktopFont() { return KeptDesktopFont(); }

QColor SystemColor(TColor color) {
    const QPalette palette = QApplication::palette();
    return color == TColor::clBtnFace ? palette.color(QPalette::Button)
                                      : palette.color(QPalette::WindowText);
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
