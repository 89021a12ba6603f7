// The layer's fonts, colours and rendered pictures as Qt's. For the backend
// and its tests only.
#pragma once

#include "vcl/Graphics.h"

#include <QColor>
#include <QFont>
#include <QImage>

QFont ToQFont(const TFont &font);

// Makes the layer's default font (TFont's, the window's at 96 dpi) the
// toolkit's default, keeping the desktop's for the program's boxes and menus
// (DesktopFont): a widget that lays out text while it is made, before it
// takes its form's font (a line edit), then needs no font of its own.
void UseLayerFontByDefault();
// The desktop's font, as the toolkit had it by default.
QFont DesktopFont();
QColor SystemColor(TColor color);

// A render of TGraphic::Render as the image drawn, 32-bit RGB.
QImage RenderedToImage(const TRaster &raster);
