/*
 * Carries a control's geometry, parenting, enabled state and focus over to the Qt widget behind
 * its peer. The widget holds the geometry and the enabled state, so the getters read them from it;
 * the parent is recorded in the control as well.
 */
#include "Widgets.h"

#include "vcl/Controls.h"

#include <QWidget>

TControl::TControl(TComponent *owner, std::unique_ptr<ControlPeer> peer)
    : TComponent(owner), peer_(std::move(peer)) {}

TControl::~TControl() {
    // Owned controls go first: their widgets are children of this one.
    DestroyComponents();
}

int TControl::Left() const { return WidgetOf(this)->x(); }
int TControl::Top() const { return WidgetOf(this)->y(); }
int TControl::Width() const { return WidgetOf(this)->width(); }
int TControl::Height() const { return WidgetOf(this)->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
    WidgetOf(this)->setGeometry(left, top, width, height);
}

void TControl::SetParent(TWinControl *parent) {
    parent_ = parent;
    QWidget *widget = WidgetOf(this);
    // Qt moves a reparented widget to (0, 0) and hides it, hence the saved bounds and the show()
    // below.
    const QRect bounds = widget->geometry();
    widget->setParent(parent ? ClientWidgetOf(parent) : nullptr);
    widget->setGeometry(bounds);
    if (parent)
        widget->show(); // shown with its parent
}

bool TControl::Enabled() const { return WidgetOf(this)->isEnabled(); }

void TControl::SetEnabled(bool enabled) { WidgetOf(this)->setEnabled(enabled); }

void TWinControl::SetFocus() { WidgetOf(this)->setFocus(Qt::OtherFocusReason); }
