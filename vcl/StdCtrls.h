// Labels, edit boxes and push buttons.
#pragma once

#include "Controls.h"

// A caption that sizes itself to its text, on one line.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent *owner);
    AnsiString Caption() const { return caption_; }
    void SetCaption(const AnsiString &caption);
    // The control the label names, for assistive technology.
    void SetFocusControl(TWinControl *control);
    // Only the position is taken: the size follows the caption.
    void SetBounds(int left, int top, int width, int height) override;

private:
    AnsiString caption_;
};

// One line of text, with no length limit. Receiving the focus by Tab or
// Shift+Tab selects it all.
class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent *owner);
    AnsiString Text() const;
    void SetText(const AnsiString &text);
};

// Pressed by a click, or by Space or Enter while it has the focus.
class TButton : public TWinControl {
public:
    explicit TButton(TComponent *owner);
    AnsiString Caption() const { return caption_; }
    void SetCaption(const AnsiString &caption);
    void Click();

    TNotifyEvent OnClick;

private:
    AnsiString caption_;
};
