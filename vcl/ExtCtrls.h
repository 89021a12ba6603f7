// Picture boxes.
#pragma once

#include "Controls.h"
#include "Graphics.h"

// Shows its picture, stretched to fill the box exactly (proportions ignored)
// when Stretch is set.
class TImage : public TControl {
public:
    explicit TImage(TComponent *owner);
    TPicture &Picture() { return picture_; }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);

private:
    TPicture picture_;
    bool stretch_ = false;
};
