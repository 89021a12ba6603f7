// The Qt backend's peer of a control: the widget behind it. For the backend
// and its tests only.
#pragma once

#include "vcl/Controls.h"

class QWidget;

// Owns the widget: deleted with the control, after the controls the control
// owns (whose widgets are children of this one).
class WidgetPeer : public ControlPeer {
public:
    explicit WidgetPeer(QWidget *widget) : widget(widget) {}
    ~WidgetPeer() override;

    // Where the control's children go: for a form, its scrolled client area.
    virtual QWidget *Client() const { return widget; }

    QWidget *const widget;
};

inline QWidget *WidgetOf(const TControl *control) {
    return static_cast<const WidgetPeer *>(control->Peer())->widget;
}

inline QWidget *ClientWidgetOf(const TWinControl *control) {
    return static_cast<const WidgetPeer *>(control->Peer())->Client();
}
