/*
 * Builds a modal box from plain widgets, runs it and returns the number of the answer given. A
 * button ends the dialog with its own result through done(), and reject() ends it with
 * escapeResult, so exec() hands back either one unchanged. The caller waits in exec()'s event loop
 * until then.
 */
#include "MessageDialog.h"

#include "Graphics.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

class MessageDialog : public QDialog {
public:
    explicit MessageDialog(int escapeResult)
        : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint),
          escapeResult_(escapeResult) {}

    // Escape and the close box.
    void reject() override { done(escapeResult_); }

protected:
    // Centred once its layout has given it its final size.
    void showEvent(QShowEvent *event) override {
        // With no primary screen the box stays where the toolkit puts it. Otherwise the available
        // area counts, without panels: a 400 by 200 frame in 1920 by 1040 starts near 760, 420.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        QDialog::showEvent(event);
    }

private:
    int escapeResult_;
};

} // namespace

int RunMessageDialog(const QString &caption, const QString &text, DialogIcon icon,
                     const std::vector<DialogButton> &buttons, std::size_t defaultButton,
                     int escapeResult) {
    MessageDialog dialog(escapeResult);
    dialog.setObjectName("MessageDialog");
    // The desktop's font, as the system's boxes have it, not the window's.
    dialog.setFont(DesktopFont());
    dialog.setWindowTitle(caption);
    dialog.setWindowModality(Qt::ApplicationModal);

    auto *message = new QHBoxLayout;
    message->setSpacing(12);
    if (icon == DialogIcon::Error) {
        auto *picture = new QLabel;
        picture->setObjectName("MessageIcon");
        const int side = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        picture->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(side));
        message->addWidget(picture, 0, Qt::AlignTop);
    }
    auto *label = new QLabel(text);
    label->setObjectName("MessageText");
    // Shown as written: by default a label guesses the format and could take a text with tags for
    // rich text.
    label->setTextFormat(Qt::PlainText);
    message->addWidget(label, 1);

    auto *row = new QHBoxLayout;
    row->addStretch();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto *button = new QPushButton(buttons[i].caption);
        button->setObjectName(buttons[i].caption);
        button->setMinimumWidth(75);
        button->setDefault(i == defaultButton);
        // Copied into the handler, since this local is gone when the click comes.
        const int result = buttons[i].result;
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, result] { dialog.done(result); });
        row->addWidget(button);
    }
    row->addStretch();

    // Installed on the dialog, the layout makes the widgets added through it the dialog's
    // children, deleted with it on return.
    auto *layout = new QVBoxLayout(&dialog);
    // Holds the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(16);
    layout->addLayout(message);
    layout->addLayout(row);

    return dialog.exec();
}
