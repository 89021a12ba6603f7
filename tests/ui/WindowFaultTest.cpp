// A fault inside the reader library's entry, raised while one of the
// window's handlers runs: the error display shows it, the handler's
// remaining steps do not run, and the program goes on. Ending the program
// after such a fault at "Quitter" or at the window's close never calls the
// entry that faulted again.
#include "BoxWatcher.h"
#include "FormFixture.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The display's text: the fault, the address, the module, the entry, and
// for an access violation what was reached for (with the full stop the
// display adds after a digit, and not after a parenthesis).
QString Expected(const QString &fault, const QString &entry, const QString &access) {
    const QString digits = QString::number(2 * sizeof(void *));
    return "^" + QRegularExpression::escape(fault) + QString::fromUtf8(" à l'adresse ") +
           "[0-9A-F]{" + digits + "}" +
           QRegularExpression::escape(QString::fromUtf8(" dans le module 'ACSR2032.DLL' (entrée ") +
                                      entry + ")") +
           (access.isEmpty() ? QString()
                             : QRegularExpression::escape(". " + access) + "0{" + digits + "}\\.") +
           "$";
}

const QString AccessViolation = QString::fromUtf8("Violation d'accès");
const QString WriteOf = "Ecriture de l'adresse ";

} // namespace

class WindowFaultTest : public QObject {
    Q_OBJECT

private slots:
    void init() { ReaderLog::Reset(); }
    void cleanup() { DestroyForm1(); }

    void aFaultIsShownAndTheProgramGoesOn_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("event"); // start, Ecrire, Lire, Quitter
        QTest::addColumn<QString>("calls"); // during that event: none past the fault
        QTest::addColumn<QString>("text");
        // The handle is whatever the reader left: none, when opening faulted.
        QTest::addColumn<QString>("nextRead");
        QTest::newRow("AC_Open at start")
            << "AC_Open" << "access" << "start" << "Open(255,15)"
            << Expected(AccessViolation, "AC_Open", WriteOf) << "StartSession(0) Read(0)";
        QTest::newRow("AC_StartSession at Lire")
            << "AC_StartSession" << "illegal" << "Lire" << "StartSession(1)"
            << Expected(QString::fromUtf8("Instruction illégale"), "AC_StartSession", "")
            << "StartSession(1) Read(1)";
        QTest::newRow("AC_ExchangeAPDU at Ecrire")
            << "AC_ExchangeAPDU" << "division" << "Ecrire" << "Write(1,5678)"
            << Expected(QString::fromUtf8("Division par zéro"), "AC_ExchangeAPDU", "")
            << "StartSession(1) Read(1)";
        QTest::newRow("AC_EndSession at Quitter")
            << "AC_EndSession" << "access" << "Quitter" << "EndSession(1)"
            << Expected(AccessViolation, "AC_EndSession", WriteOf) << "StartSession(1) Read(1)";
    }

    void aFaultIsShownAndTheProgramGoesOn() {
        QFETCH(QString, entry);
        QFETCH(QString, kind);
        QFETCH(QString, event);
        QFETCH(QString, calls);
        QFETCH(QString, text);
        QFETCH(QString, nextRead);
        BoxWatcher watcher;
        const QByteArray entryName = entry.toLatin1(), kindName = kind.toLatin1();
        if (event == "start") {
            ReaderLog::FaultIn(entryName.constData(), kindName.constData());
            ShowForm1();
        } else {
            ShowForm1();
            ReaderLog::Reset();
            ReaderLog::FaultIn(entryName.constData(), kindName.constData());
            Form1->Edit2->SetText("5678");
            TButton *button = event == "Ecrire" ? Form1->Button1
                              : event == "Lire" ? Form1->Button2
                                                : Form1->Button3;
            QTest::mouseClick(W(button), Qt::LeftButton);
        }
        QTRY_COMPARE(watcher.boxes.size(), 1);
        const SeenBox &box = watcher.boxes[0];
        QVERIFY2(QRegularExpression(text).match(box.text).hasMatch(), qPrintable(box.text));
        QCOMPARE(box.caption, QString("Quorvaine"));
        QCOMPARE(box.buttons, QStringList{"OK"});
        QVERIFY(box.hasIcon);
        QVERIFY(box.applicationModal);
        QCOMPARE(ReaderLog::Calls(), calls);

        // The program goes on: the window is there and the next event runs.
        QVERIFY(W(Form1)->isVisible());
        QVERIFY(!Application->Terminated());
        ReaderLog::Reset(1, 0, 0, "4321");
        QTest::mouseClick(W(Form1->Button2), Qt::LeftButton);
        QCOMPARE(ReaderLog::Calls(), nextRead);
        QCOMPARE(Form1->Edit1->Text(), std::string("4321"));
        QCOMPARE(watcher.boxes.size(), 1);
    }

    // The way the program ends after a fault there: the window stays with the
    // box, and the next Quitter or close ends it without the faulted entry.
    void quitterAgainAfterAFaultLeavesTheFaultedEntryOut() { EndTwice(false); }
    void closingAgainAfterAFaultLeavesTheFaultedEntryOut() { EndTwice(true); }

private:
    void EndTwice(bool byClosing) {
        ShowForm1();
        ReaderLog::Reset();
        ReaderLog::FaultIn("AC_EndSession");
        BoxWatcher watcher;
        const auto end = [&] {
            if (byClosing)
                W(Form1)->close();
            else
                QTest::mouseClick(W(Form1->Button3), Qt::LeftButton);
        };
        end();
        QTRY_COMPARE(watcher.boxes.size(), 1);
        QCOMPARE(ReaderLog::Calls(), QString("EndSession(1)"));
        QTest::qWait(20);
        QVERIFY(W(Form1)->isVisible());
        QVERIFY(!Application->Terminated());

        end();
        QCOMPARE(ReaderLog::Calls(), QString("EndSession(1) Close(1)"));
        QTRY_VERIFY(Application->Terminated());
        QCOMPARE(watcher.boxes.size(), 1);
    }
};

QTEST_MAIN(WindowFaultTest)
#include "WindowFaultTest.moc"
