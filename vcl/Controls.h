// Components and controls: ownership, position, size, events.
#pragma once

#include "System.h"

#include <functional>
#include <vector>

class QWidget;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject *Sender)>;

// A component is deleted by its owner, after the components it owns.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent *owner);
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return owner_; }
    const std::vector<TComponent *> &Components() const { return components_; }

    AnsiString Name;

protected:
    void DestroyComponents();

private:
    TComponent *owner_;
    std::vector<TComponent *> components_;
};

class TWinControl;

// A control on a form, backed by a widget of the toolkit that the layer
// alone knows. Positions are in pixels relative to the parent's client area.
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

    // The toolkit's widget, for the layer and its tests.
    QWidget *Widget() const { return widget_; }

protected:
    TControl(TComponent *owner, QWidget *widget);

private:
    QWidget *widget_;
    TWinControl *parent_ = nullptr;
};

// A control that can hold the keyboard focus and has a place in the tab order.
class TWinControl : public TControl {
public:
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    bool Focused() const;
    void SetFocus();

    // Where child controls go.
    virtual QWidget *ClientWidget() const { return Widget(); }

protected:
    using TControl::TControl;

private:
    int tabOrder_ = -1;
};
