#include "Widgets.h"

#include "vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QScrollArea>
#include <QWindow>

namespace {

// The frame of a classic sizeable window (borders of 4, a caption of 19),
// assumed until the window system reports the real one.
constexpr QMargins ClassicFrame(4, 23, 4, 4);

class FormWindow : public QScrollArea {
public:
    explicit FormWindow(TForm *form) : form(form), content(new QWidget) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus); // the controls take the focus, not the window
        setWidgetResizable(true);
        setWidget(content);
        content->setAutoFillBackground(true);
        setAttribute(Qt::WA_QuitOnClose, false);
    }

    QMargins Frame() const {
        return frameKnown && windowHandle() ? windowHandle()->frameMargins() : ClassicFrame;
    }

    // The window system reports the frame once the window is on screen; the
    // client area then becomes the outer size less that frame.
    bool event(QEvent *event) override {
        const bool handled = QScrollArea::event(event);
        if (!frameKnown && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                            event->type() == QEvent::Show)) {
            const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
            if (!frame.isNull()) {
                frameKnown = true;
                resize(form->Width() - frame.left() - frame.right(),
                       form->Height() - frame.top() - frame.bottom());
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

FormWindow *WindowOf(const TForm *form) { return static_cast<FormWindow *>(WidgetOf(form)); }

} // namespace

QWidget *ClientWidgetOf(const TWinControl *control) {
    if (auto *form = dynamic_cast<const TForm *>(control))
        return WindowOf(form)->content;
    return WidgetOf(control);
}

TForm::TForm(TComponent *owner) : TWinControl(owner, new ControlPeer{new FormWindow(this)}) {
    SetColor(color_);
    SetFont(font_);
}

TForm::~TForm() {
    if (Application)
        Application->FormDestroyed(this);
}

int TForm::Left() const {
    const FormWindow *window = WindowOf(this);
    return window->isVisible() ? window->frameGeometry().x() : left_;
}

int TForm::Top() const {
    const FormWindow *window = WindowOf(this);
    return window->isVisible() ? window->frameGeometry().y() : top_;
}

void TForm::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    FormWindow *window = WindowOf(this);
    const QMargins frame = window->Frame();
    window->resize(width - frame.left() - frame.right(), height - frame.top() - frame.bottom());
    window->move(left, top); // the frame's top left corner
}

int TForm::ClientWidth() const { return WindowOf(this)->width(); }
int TForm::ClientHeight() const { return WindowOf(this)->height(); }

void TForm::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    WindowOf(this)->setWindowTitle(AnsiToQString(caption));
}

void TForm::SetColor(TColor color) {
    color_ = color;
    QWidget *content = WindowOf(this)->content;
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, SystemColor(color));
    content->setPalette(palette);
}

void TForm::SetFont(const TFont &font) {
    font_ = font;
    FormWindow *window = WindowOf(this);
    window->setFont(ToQFont(font));
    QPalette palette = window->palette();
    palette.setColor(QPalette::WindowText, SystemColor(font.Color));
    window->setPalette(palette);
    SetColor(color_);
}

int TForm::TextHeightOf(const TFont &font) { return QFontMetrics(ToQFont(font)).height(); }

void TForm::ApplyTabOrder() {
    const std::vector<TWinControl *> chain = TabChain();
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(WidgetOf(chain[i - 1]), WidgetOf(chain[i]));
}

void TForm::SetScrollExtent(int width, int height) {
    WindowOf(this)->content->setMinimumSize(width, height);
}

void TForm::ShowWindow() {
    // Given before the window is shown, the focus is where it comes up.
    if (TWinControl *control = ActiveControl())
        control->SetFocus();
    WindowOf(this)->show();
}

void TForm::Close() { WindowOf(this)->close(); }
