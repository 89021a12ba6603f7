/*
 * Polls every 5 ms for the active modal box, records its caption, text, buttons and frame, then
 * answers it by key or button. Polling from a timer works because a modal box's own event loop
 * still delivers timeouts.
 */
#include "BoxWatcher.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>

BoxWatcher::BoxWatcher(QString answer) : answer_(std::move(answer)) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
    timer_.start();
}

QStringList BoxWatcher::Texts() const {
    QStringList texts;
    for (const SeenBox &box : boxes)
        texts << box.text;
    return texts;
}

void BoxWatcher::Check() {
    QWidget *box = QApplication::activeModalWidget();
    if (box == nullptr || box == answered_ || !box->isVisible())
        return;
    // Marked before whileUp and the answer, since either may run events and let the timer call
    // Check() again for the same box.
    answered_ = box;
    SeenBox seen;
    seen.caption = box->windowTitle();
    seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
    seen.frame = box->frameGeometry();
    if (auto *text = box->findChild<QLabel *>("MessageText"))
        seen.text = text->text();
    seen.hasIcon = box->findChild<QLabel *>("MessageIcon") != nullptr;
    QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
    // findChildren() follows the object tree, not the layout, so sorting by x gives the
    // left-to-right order.
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    for (QPushButton *button : buttons)
        seen.buttons << button->text();
    boxes << seen;
    if (whileUp)
        whileUp();
    if (answer_ == "Enter")
        QTest::keyClick(box, Qt::Key_Return);
    else if (answer_ == "Escape")
        QTest::keyClick(box, Qt::Key_Escape);
    else
        for (QPushButton *button : buttons)
            if (button->text() == answer_)
                button->click();
}
