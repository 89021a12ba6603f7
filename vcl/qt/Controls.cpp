#include "Widgets.h"

#include "vcl/Controls.h"

#include <QWidget>

TControl::TControl(TComponent *owner, ControlPeer *peer) : TComponent(owner), peer_(peer) {}

TControl::~TControl() {
    // Owned controls go first: their widgets are children of this one.
    DestroyComponents();
    delete peer_->widget;
    delete peer_;
}

int TControl::Left() const { return peer_->widget->x(); }
int TControl::Top() const { return peer_->widget->y(); }
int TControl::Width() const { return peer_->widget->width(); }
int TControl::Height() const { return peer_->widget->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
    peer_->widget->setGeometry(left, top, width, height);
}

void TControl::SetParent(TWinControl *parent) {
    parent_ = parent;
    QWidget *widget = peer_->widget;
    const QRect bounds = widget->geometry();
    widget->setParent(parent ? ClientWidgetOf(parent) : nullptr);
    widget->setGeometry(bounds);
    if (parent)
        widget->show(); // shown with its parent
}

bool TControl::Enabled() const { return peer_->widget->isEnabled(); }

void TControl::SetEnabled(bool enabled) { peer_->widget->setEnabled(enabled); }

bool TWinControl::Focused() const { return WidgetOf(this)->hasFocus(); }

void TWinControl::SetFocus() { WidgetOf(this)->setFocus(Qt::OtherFocusReason); }
