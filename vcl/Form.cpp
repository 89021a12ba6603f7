/*
 * Runs a form as a Qt scroll area whose content widget holds the controls. AfterConstruction fits
 * the form to the screen, links the tab order, measures the scroll range and then runs OnCreate.
 * Show runs OnShow before the window appears, and a close event comes back through CloseQuery,
 * which runs OnClose. The form's bounds include the window frame, so the client size is worked out
 * from them, first with an assumed frame and again when the real one is known.
 */
#include "Forms.h"

#include "Ansi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QScrollArea>
#include <QWindow>

#include <algorithm>

namespace {

// The frame of a classic sizeable window (borders of 4, a caption of 19),
// assumed until the window system reports the real one.
constexpr QMargins ClassicFrame(4, 23, 4, 4);

// Rounds to the nearest integer, halves away from zero, for a positive denominator; the product is
// taken in 64 bits so it cannot overflow. For -11 * 120 / 96, the product -1320 less 48 is -1368,
// which divides to -14.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

QColor SystemColor(TColor color) {
    const QPalette palette = QApplication::palette();
    return color == TColor::clBtnFace ? palette.color(QPalette::Button)
                                      : palette.color(QPalette::WindowText);
}

} // namespace

struct TForm::Window : QScrollArea {
    explicit Window(TForm *form) : form(form), content(new QWidget) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus); // the controls take the focus, not the window
        // The content fills the window but never shrinks below the minimum size UpdateScrollRange
        // gives it; in a smaller window, scroll bars appear.
        setWidgetResizable(true);
        setWidget(content);
        content->setAutoFillBackground(true);
    }

    // The window system reports the frame once the window is on screen; the
    // client area then becomes the outer size less that frame.
    bool event(QEvent *event) override {
        const bool handled = QScrollArea::event(event);
        if (!frameKnown && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                            event->type() == QEvent::Show)) {
            const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
            // All-zero margins are taken as not reported yet, and the next move, resize or show
            // event tries again.
            if (!frame.isNull()) {
                // Set before the resize, which can send another Resize event through this same
                // method.
                frameKnown = true;
                resize(form->width_ - frame.left() - frame.right(),
                       form->height_ - frame.top() - frame.bottom());
            }
        }
        return handled;
    }

    void closeEvent(QCloseEvent *event) override {
        if (form->CloseQuery())
            event->accept();
        else
            event->ignore();
    }

    TForm *form;
    QWidget *content;
    bool frameKnown = false;
};

TForm::TForm(TComponent *owner) : TWinControl(owner, new Window(this)) {
    window_ = static_cast<Window *>(Widget());
    // Qt must not quit by itself when this window closes; CloseQuery ends the program, and for the
    // main form only.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    // Both calls write through window_, so it has to be set before them.
    SetColor(color_);
    SetFont(font_);
}

TForm::~TForm() {
    if (Application)
        Application->FormDestroyed(this);
}

// Until the window is visible there is no real frame to measure, so the position last asked for is
// returned.
int TForm::Left() const { return window_->isVisible() ? window_->frameGeometry().x() : left_; }
int TForm::Top() const { return window_->isVisible() ? window_->frameGeometry().y() : top_; }

void TForm::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    const QMargins frame = window_->frameKnown && window_->windowHandle()
                               ? window_->windowHandle()->frameMargins()
                               : ClassicFrame;
    // With the classic frame, an outer size of 436 by 353 leaves a client area of 428 by 326.
    window_->resize(width - frame.left() - frame.right(), height - frame.top() - frame.bottom());
    window_->move(left, top); // the frame's top left corner
}

int TForm::ClientWidth() const { return window_->width(); }
int TForm::ClientHeight() const { return window_->height(); }

void TForm::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    window_->setWindowTitle(AnsiToQString(caption));
}

void TForm::SetColor(TColor color) {
    color_ = color;
    QPalette palette = window_->content->palette();
    palette.setColor(QPalette::Window, SystemColor(color));
    window_->content->setPalette(palette);
}

void TForm::SetFont(const TFont &font) {
    font_ = font;
    window_->setFont(font.ToQFont());
    QPalette palette = window_->palette();
    palette.setColor(QPalette::WindowText, SystemColor(font.Color));
    window_->setPalette(palette);
    SetColor(color_);
}

// Records the resolution and text height the bounds were designed for. ScaleForScreen measures
// against them, so they must be set before AfterConstruction.
void TForm::SetDesignMetrics(int pixelsPerInch, int textHeight) {
    pixelsPerInch_ = pixelsPerInch;
    textHeight_ = textHeight;
}

QWidget *TForm::ClientWidget() const { return window_->content; }

void TForm::AfterConstruction() {
    // Scaling moves the controls, so it comes before the scroll range is measured. OnCreate runs
    // last and finds the form laid out.
    ScaleForScreen();
    ApplyTabOrder();
    UpdateScrollRange();
    Application->HandleEvent([this] {
        if (OnCreate)
            OnCreate(this);
    });
}

void TForm::ScaleForScreen() {
    const int screenPpi = Screen->PixelsPerInch;
    if (screenPpi == pixelsPerInch_ || screenPpi <= 0)
        return;
    TFont scaled = font_;
    scaled.Height = MulDiv(font_.Height, screenPpi, pixelsPerInch_);
    SetFont(scaled);
    // Recorded before the early return below, so a second call does not scale the font again.
    pixelsPerInch_ = screenPpi;
    const int newTextHeight = QFontMetrics(scaled.ToQFont()).height();
    if (newTextHeight == textHeight_)
        return;
    // Every control grows with the text; the window keeps its outer size.
    for (TComponent *component : Components()) {
        if (auto *control = dynamic_cast<TControl *>(component)) {
            // Bounds follow the ratio of text heights, not of resolutions: from 13 to 16, a left
            // of 24 becomes 30 and a width of 97 becomes 119.
            control->SetBounds(MulDiv(control->Left(), newTextHeight, textHeight_),
                               MulDiv(control->Top(), newTextHeight, textHeight_),
                               MulDiv(control->Width(), newTextHeight, textHeight_),
                               MulDiv(control->Height(), newTextHeight, textHeight_));
        }
    }
    textHeight_ = newTextHeight;
}

// The focus moves through the focusable controls in tab order.
void TForm::ApplyTabOrder() {
    std::vector<TWinControl *> chain;
    for (TComponent *component : Components())
        if (auto *control = dynamic_cast<TWinControl *>(component); control && control->TabOrder() >= 0)
            chain.push_back(control);
    // Controls with equal tab orders stay in the order they were made; those with a negative one
    // were left out above.
    std::stable_sort(chain.begin(), chain.end(),
                     [](TWinControl *a, TWinControl *b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1]->Widget(), chain[i]->Widget());
}

// Picks the enabled control with the lowest tab order, the first made on a tie, or null when there
// is none. A disabled control is passed over even if it comes first.
TWinControl *TForm::ActiveControl() const {
    TWinControl *first = nullptr;
    for (TComponent *component : Components()) {
        auto *control = dynamic_cast<TWinControl *>(component);
        if (control && control->TabOrder() >= 0 && control->Enabled() &&
            (first == nullptr || control->TabOrder() < first->TabOrder()))
            first = control;
    }
    return first;
}

// The client area scrolls over the extent of the controls.
void TForm::UpdateScrollRange() {
    QRect extent;
    for (TComponent *component : Components())
        if (auto *control = dynamic_cast<TControl *>(component); control && control->Parent() == this)
            extent |= control->Widget()->geometry();
    // QRect's right and bottom are the last pixels inside: a control at 304, 97 wide, has its
    // right at 400 and needs 401. With no controls they are -1, giving a minimum of zero.
    window_->content->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

void TForm::Show() {
    if (visible_)
        return;
    // Set before the handler runs, so that a call to Show from inside OnShow returns at once.
    visible_ = true;
    UpdateScrollRange();
    // Before the window is on the screen, so it comes up with what the
    // handler put in it.
    Application->HandleEvent([this] {
        if (OnShow)
            OnShow(this);
    });
    // CloseQuery clears the flag if the form is closed during OnShow; the window then stays off
    // the screen.
    if (!visible_)
        return;
    if (TWinControl *control = ActiveControl())
        control->SetFocus();
    window_->show();
}

void TForm::Close() { window_->close(); }

bool TForm::CloseQuery() {
    // Closing goes ahead unless OnClose sets caNone. If the handler throws, HandleEvent shows the
    // error and whatever action was set by then still counts.
    TCloseAction action = caHide;
    Application->HandleEvent([&] {
        if (OnClose)
            OnClose(this, action);
    });
    if (action == caNone)
        return false;
    visible_ = false;
    // Closing the main form ends the program.
    if (Application->MainForm() == this)
        Application->Terminate();
    return true;
}
