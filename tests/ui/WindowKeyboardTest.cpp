// The keyboard: where the focus starts and goes, and which keys press what.
#include "FormFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

// Sends key events to the shown window and checks where the focus lands and which reader calls
// follow. Before each test the window is made afresh and the call record emptied, so
// ReaderLog::Calls() holds only what that test's keys caused. The tests tell keys that merely move
// the focus or type from keys that press a button.
class WindowKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ReaderLog::Reset();
        ShowForm1();
        // Drops the calls made while the window started. The first reset has to come before the
        // window is made, this one after.
        ReaderLog::Reset();
    }
    void cleanup() { DestroyForm1(); }

    void focusStartsInTheCodeToProgramAndTabSkipsTheCurrentCode() {
        QCOMPARE(QApplication::focusWidget(), W(Form1->Edit2));
        // Starts from Edit2 and goes once round: after Button3 the focus wraps to Edit2, then
        // reaches Button1 again. Edit1 is disabled, so it is not a stop.
        const QList<QWidget *> forward{W(Form1->Button1), W(Form1->Button2), W(Form1->Button3),
                                       W(Form1->Edit2), W(Form1->Button1)};
        for (QWidget *expected : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        // Goes on from Button1, where the forward round ended, so the second step wraps backwards
        // from Edit2 to Button3.
        const QList<QWidget *> backward{W(Form1->Edit2), W(Form1->Button3), W(Form1->Button2)};
        for (QWidget *expected : backward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        QCOMPARE(ReaderLog::Calls(), QString());
    }

    void tabIntoTheCodeToProgramSelectsIt() {
        Form1->Edit2->SetText("5678");
        W(Form1->Button3)->setFocus();
        // The focus has to arrive by the key: a line edit selects its text when focused by Tab,
        // not when setFocus is called without a reason.
        QTest::keyClick(W(Form1->Button3), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), W(Form1->Edit2));
        QCOMPARE(qobject_cast<QLineEdit *>(W(Form1->Edit2))->selectedText(), QString("5678"));
    }

    void enterAndEscapeInTheCodeBoxDoNothing() {
        QTest::keyClicks(W(Form1->Edit2), "5678");
        QTest::keyClick(W(Form1->Edit2), Qt::Key_Return);
        QTest::keyClick(W(Form1->Edit2), Qt::Key_Enter);
        QTest::keyClick(W(Form1->Edit2), Qt::Key_Escape);
        QTest::qWait(150); // longer than a button's animated press
        QCOMPARE(ReaderLog::Calls(), QString());
        QCOMPARE(Form1->Edit2->Text(), std::string("5678"));
        QVERIFY(W(Form1)->isVisible());
        QVERIFY(!Application->Terminated());
    }

    void spaceOrEnterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("calls");
        // Ecrire writes the code and reads it back with no new session, while Lire starts a
        // session before its read.
        QTest::newRow("Space on Ecrire") << "Button1" << int(Qt::Key_Space) << "Write(1,5678) Read(1)";
        QTest::newRow("Enter on Ecrire") << "Button1" << int(Qt::Key_Return) << "Write(1,5678) Read(1)";
        QTest::newRow("keypad Enter on Ecrire") << "Button1" << int(Qt::Key_Enter) << "Write(1,5678) Read(1)";
        QTest::newRow("Enter on Lire") << "Button2" << int(Qt::Key_Return) << "StartSession(1) Read(1)";
        QTest::newRow("Space on Lire") << "Button2" << int(Qt::Key_Space) << "StartSession(1) Read(1)";
        QTest::newRow("Escape on Ecrire") << "Button1" << int(Qt::Key_Escape) << "";
    }

    void spaceOrEnterPressesTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, calls);
        Form1->Edit2->SetText("5678");
        QWidget *target = W(button == "Button1" ? Form1->Button1 : Form1->Button2);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
        // A press may take effect only after the key event returns, so the calls are read after a
        // wait. It also gives the Escape row time to show a press that should not happen.
        QTest::qWait(150);
        QCOMPARE(ReaderLog::Calls(), calls);
    }
};

QTEST_MAIN(WindowKeyboardTest)
#include "WindowKeyboardTest.moc"
