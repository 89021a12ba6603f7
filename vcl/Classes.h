// Objects and components: ownership and notifications.
#pragma once

#include "System.h"

#include <functional>
#include <vector>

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

    const std::vector<TComponent *> &Components() const { return components_; }

    AnsiString Name;

protected:
    void DestroyComponents();

private:
    TComponent *owner_;
    std::vector<TComponent *> components_;
};
