// Forms: scaling for the screen, the tab order, the first control to get
// the focus, showing and the close request, over the window the backend
// makes for each (FormWindow.h).
#include "Forms.h"

#include "FormWindow.h"

#include <algorithm>

namespace {

int Scaled(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

} // namespace

TForm::TForm(TComponent *owner) : TForm(owner, MakeFormWindow(this)) {}

TForm::TForm(TComponent *owner, NewFormWindow window)
    : TWinControl(owner, std::move(window.peer)), window_(window.window) {
    SetColor(color_);
    SetFont(font_);
}

TForm::~TForm() {
    if (Application)
        Application->FormDestroyed(this);
    // The controls go first: they use the form's font and window.
    DestroyComponents();
}

int TForm::Left() const {
    int left = left_, top = top_;
    window_->FramePosition(left, top);
    return left;
}

int TForm::Top() const {
    int left = left_, top = top_;
    window_->FramePosition(left, top);
    return top;
}

void TForm::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    window_->SetBounds(left, top, width, height);
}

int TForm::ClientWidth() const { return window_->ClientWidth(); }
int TForm::ClientHeight() const { return window_->ClientHeight(); }

void TForm::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    window_->SetCaption(caption);
}

void TForm::SetColor(TColor color) {
    color_ = color;
    window_->SetColor(color);
}

// The background is given again: on some toolkits the font's colours come
// with a palette that would hide it.
void TForm::SetFont(const TFont &font) {
    font_ = font;
    window_->SetFont(font);
    window_->SetColor(color_);
}

void TForm::SetDesignMetrics(int pixelsPerInch, int textHeight) {
    pixelsPerInch_ = pixelsPerInch;
    textHeight_ = textHeight;
}

void TForm::AfterConstruction() {
    ScaleForScreen();
    window_->ApplyTabOrder(TabChain());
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
    const int newTextHeight = window_->TextHeightOf(scaled);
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
    window_->SetScrollExtent(right, bottom);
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
    window_->Show();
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
