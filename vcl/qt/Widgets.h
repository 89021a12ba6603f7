// The Qt backend's own view of the layer: the widget behind each control, and
// the conversions to Qt's types. For the backend and its tests only.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

class QWidget;
class TForm;

struct ControlPeer {
    QWidget *widget;
};

inline QWidget *WidgetOf(const TControl *control) { return control->Peer()->widget; }
// Where a control's children go: for a form, the scrolled client area.
QWidget *ClientWidgetOf(const TWinControl *control);

QFont ToQFont(const TFont &font);
QColor SystemColor(TColor color);

QString AnsiToQString(const AnsiString &text);
AnsiString QStringToAnsi(const QString &text);

// The pixels as an image of their own size.
QImage RasterToImage(const TRaster &raster);
// The picture decoded and stretched to width x height, 32-bit RGB. Throws
// Exception when it cannot be decoded.
QImage RenderPicture(const TGraphic &graphic, int width, int height);
// A render of TGraphic::Render as the image drawn.
QImage RenderedToImage(const TRaster &raster);
