/*
 * Puts the label, the edit box and the button on Qt widgets. Each constructor gives a new widget
 * to a WidgetPeer, and later methods fetch it with WidgetOf and cast it to its Qt class, so cast
 * and constructor must agree. Clicks travel the other way, from the Qt signal through
 * Application->HandleEvent to OnClick.
 */
#include "Ansi.h"
#include "Widgets.h"

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace {

// Enter presses a focused button too, though no button is a default one.
class PushButton : public QPushButton {
public:
    PushButton() { setAutoDefault(false); }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            // Holding Enter down clicks once: the repeats are accepted below but press nothing.
            if (!event->isAutoRepeat())
                animateClick();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// Sized to its caption in the font it is drawn with, whenever either changes.
class AutoSizeLabel : public QLabel {
protected:
    void changeEvent(QEvent *event) override {
        // The base class goes first, so that the size hint is measured in the new font.
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            resize(sizeHint());
    }
};

} // namespace

TLabel::TLabel(TComponent *owner) : TControl(owner, std::make_unique<WidgetPeer>(new AutoSizeLabel)) {
    WidgetOf(this)->setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    auto *label = static_cast<QLabel *>(WidgetOf(this));
    label->setText(AnsiToQString(caption));
    label->resize(label->sizeHint());
}

// The width and height asked for are ignored: 300 by 50 with a size hint of 64 by 13 gives 64 by
// 13.
void TLabel::SetBounds(int left, int top, int, int) {
    const QSize size = WidgetOf(this)->sizeHint();
    TControl::SetBounds(left, top, size.width(), size.height());
}

void TLabel::SetFocusControl(TWinControl *control) {
    static_cast<QLabel *>(WidgetOf(this))->setBuddy(control ? WidgetOf(control) : nullptr);
}

TEdit::TEdit(TComponent *owner) : TWinControl(owner, std::make_unique<WidgetPeer>(new QLineEdit)) {
    // No length limit of its own.
    static_cast<QLineEdit *>(WidgetOf(this))->setMaxLength(std::numeric_limits<int>::max());
}

AnsiString TEdit::Text() const { return QStringToAnsi(static_cast<QLineEdit *>(WidgetOf(this))->text()); }

void TEdit::SetText(const AnsiString &text) {
    static_cast<QLineEdit *>(WidgetOf(this))->setText(AnsiToQString(text));
}

TButton::TButton(TComponent *owner) : TWinControl(owner, std::make_unique<WidgetPeer>(new PushButton)) {
    // OnClick is tested at each click, so it may be set or changed after construction.
    QObject::connect(static_cast<QPushButton *>(WidgetOf(this)), &QPushButton::clicked,
                     [this] { Application->HandleEvent([this] {
                         if (OnClick)
                             OnClick(this);
                     }); });
}

// "Save & Quit" goes to the widget as "Save && Quit", while caption_ keeps the single '&'.
void TButton::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    // '&' would mark a mnemonic in the toolkit; captions show it as it is.
    static_cast<QPushButton *>(WidgetOf(this))->setText(AnsiToQString(caption).replace('&', "&&"));
}

// Emits the same signal as a user's click, so OnClick runs by the same path; a disabled button
// does nothing.
void TButton::Click() { static_cast<QPushButton *>(WidgetOf(this))->click(); }
