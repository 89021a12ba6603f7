// The ways the program ends. Each case runs in a process of its own (the
// test registers one per function): ending is for good.
#include "FormFixture.h"

#include <QTest>

class WindowShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ReaderLog::Reset(300);
        ShowForm1();
        ReaderLog::Reset(300);
        QVERIFY(!Application->Terminated());
    }

    void quitterClosesTheReaderOnceAndTerminates() {
        QTest::mouseClick(W(Form1->Button3), Qt::LeftButton);
        QCOMPARE(ReaderLog::Calls(), QString("EndSession(44) Close(44)"));
        // The quit request is posted, and taken by the loop.
        QTRY_VERIFY(Application->Terminated());
        // Nothing asks the window to close, so the reader is not closed again,
        // not even when the window goes as the process ends.
        QVERIFY(W(Form1)->isVisible());
        DestroyForm1();
        QCOMPARE(ReaderLog::Calls(), QString("EndSession(44) Close(44)"));
    }

    void enterOnQuitterDoesTheSame() {
        W(Form1->Button3)->setFocus();
        QTest::keyClick(W(Form1->Button3), Qt::Key_Return);
        QTRY_VERIFY(Application->Terminated());
        QCOMPARE(ReaderLog::Calls(), QString("EndSession(44) Close(44)"));
        DestroyForm1();
    }

    void closingTheWindowClosesTheReaderOnceAndTerminates() {
        QVERIFY(W(Form1)->close()); // as the close box, Alt+F4 or the task bar do
        QCOMPARE(ReaderLog::Calls(), QString("EndSession(44) Close(44)"));
        QVERIFY(!W(Form1)->isVisible());
        QTRY_VERIFY(Application->Terminated());
        DestroyForm1();
        QCOMPARE(ReaderLog::Calls(), QString("EndSession(44) Close(44)"));
    }

    void theSessionEndingLeavesTheReaderAsItIs() {
        Application->EndSession();
        QVERIFY(Application->Terminated());
        DestroyForm1();
        QCOMPARE(ReaderLog::Calls(), QString());
    }
};

QTEST_MAIN(WindowShutdownTest)
#include "WindowShutdownTest.moc"
