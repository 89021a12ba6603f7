// What every backend's forms share: scaling for the screen, the tab order,
// the first control to get the focus, and the close request.
#include "Forms.h"

#include <algorithm>

namespace {

int Scaled(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

} // namespace

void TForm::SetDesignMetrics(int pixelsPerInch, int textHeight) {
    pixelsPerInch_ = pixelsPerInch;
    textHeight_ = textHeight;
}

void TForm::AfterConstruction() {
    ScaleForScreen();
    ApplyTabOrder();
    UpdateScrollRange();
    Application->HandleEvent([this] {
        if (OnCreate)
            OnCreate(this);
    });
}

// At another resolution the font scales by the ratio of the resolutions and,
// when the text "0" is then no longer as high as the form was laid out
// with, every control scales by the new height over the old. The window
// keeps its outer size.
void TForm::ScaleForScreen() {
    const int screenPpi = Screen->PixelsPerInch;
    if (screenPpi == pixelsPerInch_ || screenPpi <= 0)
        return;
    TFont scaled = font_;
    scaled.Height = Scaled(font_.Height, screenPpi, pixelsPerInch_);
    SetFont(scaled);
    pixelsPerInch_ = screenPpi;
    const int newTextHeight = TextHeightOf(scaled);
    if (newTextHeight == textHeight_ || newTextHeight <= 0)
        return;
    for (TComponent *component : Components()) {
        if (auto *control = dynamic_cast<TControl *>(component)) {
            control->SetBounds(Scaled(control->Left(), newTextHeight, textHeight_),
                               Scaled(control->Top(), newTextHeight, textHeight_),
                               Scaled(control->Width(), newTextHeight, textHeight_),
                               Scaled(control->Height(), newTextHeight, textHeight_));
        }
    }
    textHeight_ = newTextHeight;
}

std::vector<TWinControl *> TForm::TabChain() const {
    std::vector<TWinControl *> chain;
    for (TComponent *component : Components())
        if (auto *control = dynamic_cast<TWinControl *>(component); control && control->TabOrder() >= 0)
            chain.push_back(control);
    std::stable_sort(chain.begin(), chain.end(),
                     [](TWinControl *a, TWinControl *b) { return a->TabOrder() < b->TabOrder(); });
    return chain;
}

TWinControl *TForm::ActiveControl() const {
    for (TWinControl *control : TabChain())
        if (control->Enabled())
            return control;
    return nullptr;
}

// The client area scrolls over the extent of the controls.
void TForm::UpdateScrollRange() {
    int right = 0, bottom = 0;
    for (TComponent *component : Components())
        if (auto *control = dynamic_cast<TControl *>(component); control && control->Parent() == this) {
            right = std::max(right, control->Left() + control->Width());
            bottom = std::max(bottom, control->Top() + control->Height());
        }
    SetScrollExtent(right, bottom);
}

void TForm::Show() {
    if (visible_)
        return;
    visible_ = true;
    UpdateScrollRange();
    // Before the window is on the screen, so it comes up with what the
    // handler put in it.
    Application->HandleEvent([this] {
        if (OnShow)
            OnShow(this);
    });
    if (!visible_)
        return;
    ShowWindow();
}

bool TForm::CloseQuery() {
    TCloseAction action = caHide;
    // An error raised by the handler abandons the close, as on the platform:
    // the window stays, and closing it again runs the handler again.
    const bool handled = Application->HandleEvent([&] {
        if (OnClose)
            OnClose(this, action);
    });
    if (!handled || action == caNone)
        return false;
    visible_ = false;
    // Closing the main form ends the program.
    if (Application->MainForm() == this)
        Application->Terminate();
    return true;
}

namespace {
TScreen screen;
}
TScreen *Screen = &screen;
