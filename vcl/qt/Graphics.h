// The layer's fonts, colours and rendered pictures as Qt's. For the backend
// and its tests only.
#pragma once

#include "vcl/Graphics.h"

#include <QColor>
#include <QFont>
#include <QImage>

QFont ToQFont(const TFont &font);
QColor SystemColor(TColor color);

// A render of TGraphic::Render as the image drawn, 32-bit RGB.
QImage RenderedToImage(const TRaster &raster);
