// Forms and the screen, and the application object that runs them
// (Application.h).
#pragma once

#include "Application.h"
#include "Controls.h"
#include "Graphics.h"

#include <vector>

class FormWindow;
struct NewFormWindow;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject *Sender, TCloseAction &Action)>;

// The screen the forms are laid out for.
struct TScreen {
    int PixelsPerInch = 96;
};
extern TScreen *Screen;

// A top-level window whose client area scrolls: made smaller than its
// controls it shows scroll bars; enlarged, its controls stay where they are.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent *owner);
    ~TForm() override;

    // The outer bounds, frame and caption included.
    int Left() const override;
    int Top() const override;
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetBounds(int left, int top, int width, int height) override;
    int ClientWidth() const;
    int ClientHeight() const;

    AnsiString Caption() const { return caption_; }
    void SetCaption(const AnsiString &caption);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    const TFont &Font() const { return font_; }
    void SetFont(const TFont &font);

    // The screen resolution and the height of the text "0" the form was laid
    // out with; on another screen the form scales (see ScaleForScreen).
    int PixelsPerInch() const { return pixelsPerInch_; }
    int TextHeight() const { return textHeight_; }
    void SetDesignMetrics(int pixelsPerInch, int textHeight);

    bool Visible() const { return visible_; }
    // Runs OnShow, then puts the window on the screen.
    void Show();
    // The control that gets the focus when the window first comes up: the
    // enabled one first in tab order.
    TWinControl *ActiveControl() const;
    // The focusable controls in tab order: where Tab goes next.
    std::vector<TWinControl *> TabChain() const;

    // Runs once the derived form is built: scales it for the screen, sets the
    // tab order, then runs OnCreate.
    void AfterConstruction();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    // For the window: runs OnClose and says whether it may close.
    bool CloseQuery();

private:
    TForm(TComponent *owner, NewFormWindow window);
    void ScaleForScreen();
    void UpdateScrollRange();

    FormWindow *window_; // the backend's: the same object as the peer TControl owns
    AnsiString caption_;
    TColor color_ = TColor::clBtnFace;
    TFont font_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int pixelsPerInch_ = 96, textHeight_ = 13;
    bool visible_ = false;
};
