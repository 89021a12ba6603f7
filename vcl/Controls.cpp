/*
 * Puts controls over Qt widgets, each control deleting its own, and keeps the component lists that
 * settle the order of destruction. Position, size, enabled state and focus live in the widget
 * alone and are asked of it each time.
 */
#include "Controls.h"

#include <QWidget>

#include <algorithm>

TComponent::TComponent(TComponent *owner) : owner_(owner) {
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) {
        auto &siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents() {
    while (!components_.empty())
        delete components_.back(); // unlinks itself
}

TControl::TControl(TComponent *owner, QWidget *widget) : TComponent(owner), widget_(widget) {}

TControl::~TControl() {
    // Owned controls go first: their widgets are children of this one.
    DestroyComponents();
    // The owned controls have already deleted their widgets, so Qt finds none of them left to
    // delete a second time.
    delete widget_;
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
}

void TControl::SetParent(TWinControl *parent) {
    parent_ = parent;
    // Qt's setParent moves the widget to the new parent's origin and hides it, so the bounds are
    // saved first and put back after.
    const QRect bounds = widget_->geometry();
    widget_->setParent(parent ? parent->ClientWidget() : nullptr);
    widget_->setGeometry(bounds);
    if (parent)
        widget_->show(); // shown with its parent
}

bool TControl::Enabled() const { return widget_->isEnabled(); }

void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }

bool TWinControl::Focused() const { return Widget()->hasFocus(); }

void TWinControl::SetFocus() { Widget()->setFocus(Qt::OtherFocusReason); }
