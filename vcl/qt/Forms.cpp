#include "Ansi.h"
#include "Graphics.h"
#include "Widgets.h"

#include "vcl/FormWindow.h"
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

// The form's top-level widget: a scroll area over the client area.
class FrameWidget : public QScrollArea {
public:
    explicit FrameWidget(TForm *form) : form(form), content(new QWidget) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus); // the controls take the focus, not the window
        setWidgetResizable(true);
        setWidget(content);
        content->setAutoFillBackground(true);
        setAttribute(Qt::WA_QuitOnClose, false);
    }

    // The window system's frame around it.
    QMargins Margins() const {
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

// The form's window over its frame widget, which the peer owns.
class FormPeer final : public WidgetPeer, public FormWindow {
public:
    explicit FormPeer(TForm *form) : WidgetPeer(new FrameWidget(form)), form_(form) {}

    QWidget *Client() const override { return Frame()->content; }

    bool FramePosition(int &left, int &top) const override {
        if (!Frame()->isVisible())
            return false;
        left = Frame()->frameGeometry().x();
        top = Frame()->frameGeometry().y();
        return true;
    }

    void SetBounds(int left, int top, int width, int height) override {
        FrameWidget *frame = Frame();
        const QMargins margins = frame->Margins();
        frame->resize(width - margins.left() - margins.right(), height - margins.top() - margins.bottom());
        frame->move(left, top); // the frame's top left corner
    }

    int ClientWidth() const override { return Frame()->width(); }
    int ClientHeight() const override { return Frame()->height(); }

    void SetCaption(const AnsiString &caption) override { Frame()->setWindowTitle(AnsiToQString(caption)); }

    void SetColor(TColor color) override {
        QWidget *content = Frame()->content;
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, SystemColor(color));
        content->setPalette(palette);
    }

    void SetFont(const TFont &font) override {
        FrameWidget *frame = Frame();
        frame->setFont(ToQFont(font));
        QPalette palette = frame->palette();
        palette.setColor(QPalette::WindowText, SystemColor(font.Color));
        frame->setPalette(palette);
    }

    int TextHeightOf(const TFont &font) const override { return QFontMetrics(ToQFont(font)).height(); }

    void ApplyTabOrder(const std::vector<TWinControl *> &chain) override {
        for (std::size_t i = 1; i < chain.size(); ++i)
            QWidget::setTabOrder(WidgetOf(chain[i - 1]), WidgetOf(chain[i]));
    }

    void SetScrollExtent(int width, int height) override { Frame()->content->setMinimumSize(width, height); }

    void Show() override {
        // Given before the window is shown, the focus is where it comes up.
        if (TWinControl *control = form_->ActiveControl())
            control->SetFocus();
        Frame()->show();
    }

private:
    FrameWidget *Frame() const { return static_cast<FrameWidget *>(widget); }

    TForm *form_;
};

} // namespace

NewFormWindow MakeFormWindow(TForm *form) {
    auto peer = std::make_unique<FormPeer>(form);
    FormWindow *window = peer.get();
    return {std::move(peer), window};
}
