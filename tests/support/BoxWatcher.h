// Answers every modal box the program puts up, and notes what it showed.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <functional>

struct SeenBox {
    QString caption;
    QString text;
    QStringList buttons; // in the order they sit, left to right
    bool hasIcon = false;
    bool applicationModal = false;
    QRect frame;
};

class BoxWatcher : public QObject {
public:
    // Presses the button with that caption in every box, or Enter/Escape
    // when the answer is "Enter" or "Escape".
    explicit BoxWatcher(QString answer = "OK");

    QList<SeenBox> boxes;
    QStringList Texts() const;
    // Runs while a box is up, before it is answered.
    std::function<void()> whileUp;

private:
    void Check();

    QString answer_;
    QTimer timer_;
    QPointer<QWidget> answered_; // boxes live on the stack: one may reuse another's address
};
