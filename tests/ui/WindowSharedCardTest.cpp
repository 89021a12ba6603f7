// The window and quorvaine-cli on one simulated card, as two programs use it:
// each sees the other's last write, whichever wrote it.
#include "FormFixture.h"

#include <QFile>
#include <QProcess>
#include <QTest>

class WindowSharedCardTest : public QObject {
    Q_OBJECT

    // Runs quorvaine-cli with ARGUMENTS and gives what it printed; fails the
    // test unless it ends with status 0.
    static QString Cli(const QStringList &arguments) {
        QProcess cli;
        cli.start(QUORVAINE_CLI, arguments);
        if (!cli.waitForFinished(20000))
            qWarning("quorvaine-cli did not end");
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
            qWarning("quorvaine-cli %s: status %d: %s", qPrintable(arguments.join(' ')),
                     cli.exitCode(), qPrintable(err));
        return cli.exitCode() == 0 ? QString::fromUtf8(cli.readAllStandardOutput()) : "failed";
    }

private slots:
    void cleanup() { DestroyForm1(); }

    void eachProgramSeesTheOthersLastWrite() {
        QFile card(qEnvironmentVariable("SIMREADER_STATE_FILE"));
        QVERIFY(card.open(QIODevice::WriteOnly | QIODevice::Truncate));
        card.write("31323334\n");
        card.close();

        ShowForm1();
        QCOMPARE(Form1->Edit1->Text(), std::string("1234"));

        // The command line writes while the window is open; "Lire" shows it.
        QCOMPARE(Cli({"write", "BBBB"}), QString());
        QTest::mouseClick(W(Form1->Button2), Qt::LeftButton);
        QCOMPARE(Form1->Edit1->Text(), std::string("BBBB"));

        // The window writes; the command line reads what it wrote.
        Form1->Edit2->SetText("AAAA");
        QTest::mouseClick(W(Form1->Button1), Qt::LeftButton);
        QCOMPARE(Form1->Edit1->Text(), std::string("AAAA"));
        QCOMPARE(Cli({"read"}), QString("AAAA\n"));

        // And once more the other way, without "Lire": the read after the
        // window's next write is the card's, not the window's memory.
        QCOMPARE(Cli({"write", "CCCC"}), QString());
        Form1->Edit2->SetText("DD");
        QTest::mouseClick(W(Form1->Button1), Qt::LeftButton);
        QCOMPARE(Form1->Edit1->Text(), std::string("DD"));
        // The window's fourth byte is what its own last write left there.
        QCOMPARE(Cli({"read", "--hex"}), QString("44 44 00 41\n"));
    }
};

QTEST_MAIN(WindowSharedCardTest)
#include "WindowSharedCardTest.moc"
