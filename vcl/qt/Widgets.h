// The Qt backend's own view of the layer: the widget behind each control, and
// the conversions to Qt's types. For the backend and its tests only.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <utility>

class QWidget;
class TForm;

struct ControlPeer {
    QWidget *widget;
};

inline QWidget *WidgetOf(const TControl *control) { return control->Peer()->widget; }
// Where a control's children go: for a form, the scrolled client area.
QWidget *ClientWidgetOf(const TWinControl *control);
// A new control's widget, made where it will most likely go (its owner's
// client area, when the owner is a windowed control) and kept hidden until
// the control is given a parent: made anywhere else, it would lay its text
// out in the toolkit's default font first, a font the window never shows,
// and again once it reaches the form.
QWidget *InitialParentOf(TComponent *owner);
template <typename Widget, typename... Arguments>
Widget *NewWidget(TComponent *owner, Arguments &&...arguments) {
    auto *widget = new Widget(std::forward<Arguments>(arguments)..., InitialParentOf(owner));
    widget->hide();
    return widget;
}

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
