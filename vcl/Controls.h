// Controls: position, size, parent, enabled state, keyboard focus.
#pragma once

#include "Classes.h"

#include <memory>

// What stands behind a control in the toolkit the backend is built on. Each
// backend derives its own: a widget (qt/Widgets.h), a window (win32/Win32.h).
// The classes of Controls.h, StdCtrls.h and ExtCtrls.h are written wholly by
// each backend, in its files of the same names; a form's shared part is in
// Forms.cpp, over its window (FormWindow.h).
class ControlPeer {
public:
    virtual ~ControlPeer() = default;
};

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
    ControlPeer *Peer() const { return peer_.get(); }

protected:
    TControl(TComponent *owner, std::unique_ptr<ControlPeer> peer);

private:
    std::unique_ptr<ControlPeer> peer_; // destroyed after the controls this one owns
    TWinControl *parent_ = nullptr;
};

// A control that can hold the keyboard focus and has a place in the tab order.
class TWinControl : public TControl {
public:
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    void SetFocus();

protected:
    using TControl::TControl;

private:
    int tabOrder_ = -1;
};
