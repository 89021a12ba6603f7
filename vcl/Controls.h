// Controls: position, size, parent, enabled state, keyboard focus.
#pragma once

#include "Classes.h"

// What stands behind a control in the toolkit the backend is built on (a
// widget, a window handle); only the backend knows its type.
struct ControlPeer;

class TWinControl;

// A control on a form. Positions are in pixels relative to the parent's
// client area.
class TControl : public TComponent {
public:
    ~TControl() override;

    virtual int Left() const;
    virtual int Top() const;
    virtual int Width() const;
    virtual int Height() const;
    virtual void SetBounds(int left, int top, int width, int height);

    TWinControl *Parent() const { return parent_; }
    void SetParent(TWinControl *parent);

    bool Enabled() const;
    void SetEnabled(bool enabled);

    // For the backend and its tests.
    ControlPeer *Peer() const { return peer_; }

protected:
    // Takes ownership of the peer.
    TControl(TComponent *owner, ControlPeer *peer);

private:
    ControlPeer *peer_;
    TWinControl *parent_ = nullptr;
};

// A control that can hold the keyboard focus and has a place in the tab order.
class TWinControl : public TControl {
public:
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    bool Focused() const;
    void SetFocus();

protected:
    using TControl::TControl;

private:
    int tabOrder_ = -1;
};
