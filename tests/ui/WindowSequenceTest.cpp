// The card sequences the window's events run, and the boxes that report
// their failures.
#include "BoxWatcher.h"
#include "FormFixture.h"

#include <QLineEdit>
#include <QTest>

namespace {
// Drives the real window against a logged, simulated reader and checks both the order of the
// reader calls and the boxes that failures raise. ReaderLog::Reset sets the results the reader
// will give and empties the log, so it comes before the action whose calls are compared. Start-up
// opens the reader, starts a session and reads; "Lire" starts a session and reads; writing sends
// the text and reads it back. BoxWatcher answers the boxes and keeps what they showed, since an
// open box would otherwise hold the test up.
const QString ReaderMissing = QString::fromUtf8("Lecteur non présent");
const QString SessionFailed = "Probleme";
const QString CardMissing = QString::fromUtf8("Carte non présente");
} // namespace

class WindowSequenceTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every function and data row, failed ones too, so the next one begins
    // without a window left over from the last.
    void cleanup() { DestroyForm1(); }

    void showingTheWindowBindsOpensStartsAndReadsOnce() {
        ReaderLog::Reset(300);
        MakeForm1();
        QCOMPARE(ReaderLog::Calls(), QString()); // creating only loads
        ShowForm1();
        // The handle is cut to its low byte: Open gives 300, and 300 - 256 = 44 is what the later
        // calls carry.
        QCOMPARE(ReaderLog::Calls(), QString("Open(255,15) StartSession(44) Read(44)"));
        QCOMPARE(Form1->Edit1->Text(), std::string("1234"));

        // Minimising and restoring reads nothing again.
        W(Form1)->showMinimized();
        // The wait lets the window system's state events arrive, so a read they set off would
        // already be in the log.
        QTest::qWait(20);
        W(Form1)->showNormal();
        QTest::qWait(20);
        QCOMPARE(ReaderLog::Calls(), QString("Open(255,15) StartSession(44) Read(44)"));
    }

    void theCodeIsInItsBoxBeforeTheWindowIsOnScreen() {
        ReaderLog::Reset(1, 0, 0, "4321");
        MakeForm1();
        // The filter has to be in place between creation and showing, or the first paint would go
        // by unseen.
        W(Form1->Edit1)->installEventFilter(this);
        Form1->Show();
        QCOMPARE(Form1->Edit1->Text(), std::string("4321"));
        QVERIFY(QTest::qWaitForWindowExposed(W(Form1)));
        QCOMPARE(firstPaintText_, QString("4321"));
    }

    void writeSendsTheTypedTextAndShowsWhatTheCardHolds() {
        ReaderLog::Reset();
        ShowForm1();
        Form1->Edit2->SetText("5678");
        QTest::mouseClick(W(Form1->Button1), Qt::LeftButton);
        // The write starts no session of its own. The last Read is what fills Edit1, so the box
        // shows the card's content and not a copy of Edit2.
        QCOMPARE(ReaderLog::Calls(),
                 QString("Open(255,15) StartSession(1) Read(1) Write(1,5678) Read(1)"));
        QCOMPARE(Form1->Edit1->Text(), std::string("5678"));
        QCOMPARE(Form1->Edit2->Text(), std::string("5678")); // kept

        // A character the code page lacks travels as '?'; é as 0xE9.
        ReaderLog::Reset();
        // Set through the Qt widget, because the text includes characters that an AnsiString
        // cannot hold. The emoji is two UTF-16 units but must become one '?', giving four bytes in
        // all: E9 80 3F 3F.
        qobject_cast<QLineEdit *>(W(Form1->Edit2))->setText(QString::fromUtf8("é€ā😀"));
        QTest::mouseClick(W(Form1->Button1), Qt::LeftButton);
        QCOMPARE(ReaderLog::Calls(), QString("Write(1,\\xE9\\x80?" "?) Read(1)"));
        QCOMPARE(qobject_cast<QLineEdit *>(W(Form1->Edit1))->text(), QString::fromUtf8("é€??"));
    }

    void readStartsANewSessionEachTime() {
        ReaderLog::Reset();
        ShowForm1();
        // Drops the start-up calls from the log and changes the card's text, so 9876 can appear
        // only if the click really reads again.
        ReaderLog::Reset(1, 0, 0, "9876");
        QTest::mouseClick(W(Form1->Button2), Qt::LeftButton);
        QTest::mouseClick(W(Form1->Button2), Qt::LeftButton);
        QCOMPARE(ReaderLog::Calls(), QString("StartSession(1) Read(1) StartSession(1) Read(1)"));
        QCOMPARE(Form1->Edit1->Text(), std::string("9876"));
    }

    void failuresComeUpInBoxesAndEverySequenceGoesOn_data() {
        QTest::addColumn<int>("openResult");
        QTest::addColumn<int>("sessionResult");
        QTest::addColumn<int>("exchangeResult");
        QTest::addColumn<QStringList>("atStart");
        QTest::addColumn<QStringList>("atRead");
        QTest::addColumn<QStringList>("atWrite");
        // The exchange result covers both Read and Write, so writing without a card gives two
        // boxes, one for each call.
        QTest::newRow("no reader") << -1 << -1 << -1
                                   << QStringList{ReaderMissing, SessionFailed, CardMissing}
                                   << QStringList{SessionFailed, CardMissing}
                                   << QStringList{CardMissing, CardMissing};
        // Writing raises no box here: it needs no new session, and the exchange itself succeeds.
        QTest::newRow("no session") << 1 << -1 << 0 << QStringList{SessionFailed}
                                    << QStringList{SessionFailed} << QStringList{};
        QTest::newRow("no card") << 1 << 0 << -1 << QStringList{CardMissing}
                                 << QStringList{CardMissing} << QStringList{CardMissing, CardMissing};
    }

    void failuresComeUpInBoxesAndEverySequenceGoesOn() {
        QFETCH(int, openResult);
        QFETCH(int, sessionResult);
        QFETCH(int, exchangeResult);
        QFETCH(QStringList, atStart);
        QFETCH(QStringList, atRead);
        QFETCH(QStringList, atWrite);

        ReaderLog::Reset(openResult, sessionResult, exchangeResult);
        BoxWatcher watcher;
        // While a box is up, no window of the program takes input.
        int windowVisibleWhileUp = -1;
        QString callsWhileUp;
        // Through the window system, as a real click comes, so that a box's
        // modality applies.
        auto clickLire = [] {
            const QPoint centre = W(Form1->Button2)->mapTo(W(Form1), W(Form1->Button2)->rect().center());
            QTest::mouseClick(W(Form1)->windowHandle(), Qt::LeftButton, {}, centre);
        };
        watcher.whileUp = [&] {
            if (windowVisibleWhileUp < 0)
                windowVisibleWhileUp = W(Form1)->isVisible();
            const QString before = ReaderLog::Calls();
            // Start-up boxes appear while the window is still hidden, when there is nothing on
            // screen to click.
            if (W(Form1)->isVisible())
                clickLire();
            if (ReaderLog::Calls() != before)
                callsWhileUp = ReaderLog::Calls();
        };
        ShowForm1();
        QCOMPARE(watcher.Texts(), atStart);
        QCOMPARE(windowVisibleWhileUp, atStart.isEmpty() ? -1 : 0); // start-up boxes come first
        // A failed session does not stop the read: in the "no session" row the exchange succeeds
        // and 1234 still appears.
        QCOMPARE(Form1->Edit1->Text(), std::string(exchangeResult < 0 ? "" : "1234"));

        watcher.boxes.clear();
        QTest::mouseClick(W(Form1->Button2), Qt::LeftButton);
        QCOMPARE(watcher.Texts(), atRead);

        watcher.boxes.clear();
        Form1->Edit2->SetText("5678");
        QTest::mouseClick(W(Form1->Button1), Qt::LeftButton);
        QCOMPARE(watcher.Texts(), atWrite);
        // Still null if every click made under a box was swallowed; a click that got through would
        // have left its reader calls here.
        QCOMPARE(callsWhileUp, QString());
        // With no box up, the same click reaches the button.
        watcher.whileUp = nullptr;
        // The default results raise no box, so this click runs its whole sequence and proves that
        // clickLire does hit the button.
        ReaderLog::Reset();
        clickLire();
        // Only the beginning is compared, because the handle that follows depends on the row's
        // openResult.
        QVERIFY(ReaderLog::Calls().startsWith("StartSession("));

        for (const SeenBox &box : watcher.boxes) {
            QCOMPARE(box.caption, QString("Erreur"));
            QCOMPARE(box.buttons, QStringList({"OK", "Annuler"}));
            QVERIFY(!box.hasIcon);
            QVERIFY(box.applicationModal);
        }
    }

    void theAnswerToABoxIsNotLookedAt() {
        ReaderLog::Reset(1, 0, -1);
        BoxWatcher watcher("Annuler");
        ShowForm1();
        // Clears the start-up calls but keeps the exchange failing, so the log below holds the
        // write sequence alone.
        ReaderLog::Reset(1, 0, -1);
        watcher.boxes.clear();
        QTest::mouseClick(W(Form1->Button1), Qt::LeftButton);
        // The empty Edit2 goes out as four zero bytes. The Read after the failed Write shows that
        // "Annuler" does not break off the sequence.
        QCOMPARE(ReaderLog::Calls(), QString("Write(1,\\x00\\x00\\x00\\x00) Read(1)"));
        QCOMPARE(watcher.Texts(), QStringList({CardMissing, CardMissing}));
    }

protected:
    // Records the text at the first paint only, so a later paint cannot hide a box that was first
    // drawn empty. The event is passed on and the widget still paints normally.
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::Paint && firstPaintText_.isNull())
            firstPaintText_ = QString::fromStdString(Form1->Edit1->Text());
        return QObject::eventFilter(object, event);
    }

private:
    QString firstPaintText_;
};

QTEST_MAIN(WindowSequenceTest)
#include "WindowSequenceTest.moc"
