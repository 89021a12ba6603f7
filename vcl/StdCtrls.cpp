/*
 * Backs labels, edit boxes and buttons with Qt widgets, each created in its control's constructor
 * and reached later by casting Widget() to the Qt type. Captions are kept in the control as well
 * as in the widget, while an edit box's text lives in its widget alone. A press comes back as the
 * clicked signal, which runs OnClick inside Application->HandleEvent.
 */
#include "StdCtrls.h"

#include "Ansi.h"
#include "Forms.h"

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
            // A held key clicks once; its repeats are still accepted, so they go no further.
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
        // The base class goes first, so that sizeHint() measures with the new font.
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            resize(sizeHint());
    }
};

} // namespace

TLabel::TLabel(TComponent *owner) : TControl(owner, new AutoSizeLabel) {
    Widget()->setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const AnsiString &caption) {
    caption_ = caption;
    auto *label = static_cast<QLabel *>(Widget());
    label->setText(AnsiToQString(caption));
    label->resize(label->sizeHint());
}

// The size passed in gives way to the size hint, so a caller cannot clip the caption.
void TLabel::SetBounds(int left, int top, int, int) {
    const QSize size = Widget()->sizeHint();
    TControl::SetBounds(left, top, size.width(), size.height());
}

void TLabel::SetFocusControl(TWinControl *control) {
    static_cast<QLabel *>(Widget())->setBuddy(control ? control->Widget() : nullptr);
}

TEdit::TEdit(TComponent *owner) : TWinControl(owner, new QLineEdit) {
    // No length limit of its own.
    static_cast<QLineEdit *>(Widget())->setMaxLength(std::numeric_limits<int>::max());
}

AnsiString TEdit::Text() const { return QStringToAnsi(static_cast<QLineEdit *>(Widget())->text()); }

void TEdit::SetText(const AnsiString &text) {
    static_cast<QLineEdit *>(Widget())->setText(AnsiToQString(text));
}

TButton::TButton(TComponent *owner) : TWinControl(owner, new PushButton) {
    QObject::connect(static_cast<QPushButton *>(Widget()), &QPushButton::clicked,
                     [this] { Application->HandleEvent([this] {
                         if (OnClick)
                             OnClick(this);
                     }); });
}

void TButton::SetCaption(const AnsiString &caption) {
    // Caption() returns the text as it was set; the doubled '&' exists in the widget alone.
    caption_ = caption;
    // '&' would mark a mnemonic in the toolkit; captions show it as it is.
    static_cast<QPushButton *>(Widget())->setText(AnsiToQString(caption).replace('&', "&&"));
}

// Takes the same signal path as a user's press, and does nothing while the button is disabled.
void TButton::Click() { static_cast<QPushButton *>(Widget())->click(); }
