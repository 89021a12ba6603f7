// The platform layer's own behaviour: text conversion, its dialogs, its
// error display, pictures that cannot be decoded, and scaling for the screen.
#include "BoxWatcher.h"
#include "FormFixture.h"

#include "vcl/Ansi.h"
#include "vcl/Jpeg.h"
#include "vcl/Resources.h"
#include "vcl/qt/Ansi.h"
#include "vcl/qt/Graphics.h"
#include "vcl/qt/Widgets.h"

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {
// Exercises the platform layer through its public calls: code page conversion, dialogs, error
// display, damaged pictures and scaled windows. Application is set up once, and the title given
// there is the caption that later dialogs are checked against. A BoxWatcher must exist before a
// call that opens a dialog, since the call returns only once the box is answered; the checks then
// use what the watcher recorded. The picture tests cut or overwrite the embedded logo returned
// here, and the tests that create a window also destroy it.
QByteArray LogoBytes() {
    const auto bytes = ResourceBytes("KELVARO_LOGO");
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}
} // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other tests, which need the application for fonts, screens and windows.
    void initTestCase() {
        Application->Initialize();
        Application->SetTitle("Quorvaine");
    }

    void textsConvertAsWindows1252_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("ascii") << "5678" << QByteArray("5678") << "5678";
        // The space also ends the \xE9 escape, which would otherwise take in any hex digits after
        // it.
        QTest::newRow("accents") << QString::fromUtf8("é à") << QByteArray("\xE9 \xE0") << QString::fromUtf8("é à");
        QTest::newRow("euro sign") << QString::fromUtf8("€") << QByteArray("\x80") << QString::fromUtf8("€");
        QTest::newRow("outside the code page") << QString::fromUtf8("ā") << QByteArray("?") << "?";
        QTest::newRow("outside the basic plane") << QString::fromUtf8("a😀b") << QByteArray("a?b") << "a?b";
        // 0x1A is a valid byte of its own and must come through as itself, not be taken for a
        // failed conversion and turned into '?'.
        QTest::newRow("the substitute itself") << QString(QChar(0x1A)) << QByteArray("\x1A") << QString(QChar(0x1A));
        // One byte per code point, even for characters with no visible form.
        QTest::newRow("emoji and variation selector") << QString::fromUtf8("😀\uFE0FAB") << QByteArray("??AB") << "??AB";
        QTest::newRow("zero-width space") << QString::fromUtf8("\u200B中AB") << QByteArray("??AB") << "??AB";
        QTest::newRow("right-to-left override") << QString::fromUtf8("\u202EABC") << QByteArray("?ABC") << "?ABC";
        QTest::newRow("joiner and grapheme joiner") << QString::fromUtf8("a\u200D\u034Fb") << QByteArray("a??b") << "a??b";
        // The unpaired surrogate costs one '?' and must not swallow the b after it.
        QTest::newRow("lone surrogate") << (QString("a") + QChar(0xD800) + "b") << QByteArray("a?b") << "a?b";
        // The fullwidth A must not be replaced by the plain A it resembles: no best-fit mapping is
        // allowed.
        QTest::newRow("look-alike") << QString::fromUtf8("Ａ") << QByteArray("?") << "?";
    }

    void textsConvertAsWindows1252() {
        QFETCH(QString, shown);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, readBack);
        const AnsiString ansi = QStringToAnsi(shown);
        // Built with an explicit size, so the comparison covers the length as well as the bytes.
        QCOMPARE(QByteArray(ansi.data(), qsizetype(ansi.size())), bytes);
        QCOMPARE(AnsiToQString(ansi), readBack);
    }

    void theMessageDialogHasOneButtonThatEnterAndEscapePress_data() {
        // "Enter" and "Escape" are keys, while "OK" is the button's own text; all three must close
        // the dialog.
        QTest::addColumn<QString>("answer");
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("OK") << "OK";
    }

    void theMessageDialogHasOneButtonThatEnterAndEscapePress() {
        QFETCH(QString, answer);
        BoxWatcher watcher(answer);
        ShowMessage(" Fichier ACSR2032.DLL introuvable ");
        QCOMPARE(watcher.boxes.size(), 1);
        const SeenBox box = watcher.boxes.front();
        QCOMPARE(box.caption, QString("Quorvaine"));
        // The leading and trailing spaces belong to the message and must not be trimmed.
        QCOMPARE(box.text, QString(" Fichier ACSR2032.DLL introuvable "));
        QCOMPARE(box.buttons, QStringList{"OK"});
        QVERIFY(!box.hasIcon);
        QVERIFY(box.applicationModal);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Allows for rounding with odd sizes: a centre one pixel off both across and down has a
        // distance of 1 + 1 = 2 and still passes.
        QVERIFY2((box.frame.center() - screenCentre).manhattanLength() <= 2,
                 qPrintable(QString("the dialog is centred on the screen: %1,%2 %3x%4 against %5,%6")
                                .arg(box.frame.x()).arg(box.frame.y()).arg(box.frame.width())
                                .arg(box.frame.height()).arg(screenCentre.x()).arg(screenCentre.y())));
    }

    // The window's font is the toolkit's default (vcl/qt/Graphics.h), but
    // the boxes and menus keep the desktop's own.
    void boxesAndMenusAreDrawnInTheDesktopsFont() {
        const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // The rest proves something only if the two fonts differ, so this is checked first.
        QVERIFY(QFontInfo(QApplication::font()).family() != QFontInfo(desktop).family());
        // A default QFont is the application's font, so if the label is never found the family
        // comparison below fails.
        QFont seen;
        BoxWatcher watcher;
        // The label's font has to be taken while the box is up, because it is out of reach once
        // ShowMessage has returned.
        watcher.whileUp = [&seen] {
            if (auto *label = QApplication::activeModalWidget()->findChild<QLabel *>("MessageText"))
                seen = label->font();
        };
        ShowMessage("Texte");
        QCOMPARE(watcher.boxes.size(), 1);
        // QFontInfo compares the fonts actually used, not the ones asked for, which may name an
        // alias or give the size in points.
        QCOMPARE(QFontInfo(seen).family(), QFontInfo(desktop).family());
        QCOMPARE(QFontInfo(seen).pixelSize(), QFontInfo(desktop).pixelSize());
        QCOMPARE(QFontInfo(QApplication::font("QMenu")).family(), QFontInfo(desktop).family());
        QCOMPARE(QFontInfo(QApplication::font("QMenu")).pixelSize(), QFontInfo(desktop).pixelSize());
    }

    void messageBoxesAnswerOkOrCancel() {
        {
            BoxWatcher watcher("Enter");
            // A null caption gives "Erreur" here, not the application's title. Enter answers IDOK,
            // which makes OK the default button.
            QCOMPARE(Application->MessageBox("Probleme", nullptr, MB_OKCANCEL), IDOK);
            QCOMPARE(watcher.boxes.front().caption, QString("Erreur"));
            QCOMPARE(watcher.boxes.front().buttons, QStringList({"OK", "Annuler"}));
        }
        {
            // Each watcher has its own scope, so the first is gone before this one starts
            // answering.
            BoxWatcher watcher("Escape");
            QCOMPARE(Application->MessageBox("Probleme", "Titre", MB_OKCANCEL), IDCANCEL);
            QCOMPARE(watcher.boxes.front().caption, QString("Titre"));
        }
    }

    // A full stop is added after a closing letter or digit; a message that ends in punctuation, or
    // is empty, stays as it is.
    void theErrorDisplayEndsTheMessageWithAFullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Image vide" << "Image vide.";
        QTest::newRow("digit") << "Erreur 42" << "Erreur 42.";
        QTest::newRow("full stop") << "Fini." << "Fini.";
        QTest::newRow("before the full stop") << "Attention !" << "Attention !";
        QTest::newRow("parenthesis") << "(rien)" << "(rien)";
        QTest::newRow("accent") << QString::fromUtf8("Carte non présente") << QString::fromUtf8("Carte non présente.");
        QTest::newRow("empty") << "" << "";
    }

    void theErrorDisplayEndsTheMessageWithAFullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        BoxWatcher watcher;
        // The message passes through code page 1252 on its way to the box, so the accent row also
        // checks that é survives.
        Application->ShowException(Exception(QStringToAnsi(message)));
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes.front().text, shown);
        QCOMPARE(watcher.boxes.front().caption, QString("Quorvaine"));
        QCOMPARE(watcher.boxes.front().buttons, QStringList{"OK"});
        QVERIFY(watcher.boxes.front().hasIcon);
    }

    void anErrorInAHandlerIsShownAndTheProgramGoesOn() {
        BoxWatcher watcher;
        bool after = false;
        // HandleEvent must catch the exception and show it before returning; if it escaped, the
        // lines below would never run.
        Application->HandleEvent([] { throw Exception("Panne"); });
        after = true;
        QVERIFY(after);
        QCOMPARE(watcher.Texts(), QStringList{"Panne."});
    }

    void aCorruptJpegIsAnErrorNotACrash_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Tells which step must fail: loading when the header cannot be read, decoding when only
        // the picture data is damaged.
        QTest::addColumn<bool>("headerReads");
        const QByteArray logo = LogoBytes();
        QTest::newRow("not a jpeg") << QByteArray("GIF89a not a jpeg at all") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("header cut") << logo.left(300) << false;
        // Two fifths of the file still hold the complete header, so the size can be read although
        // most of the scan is missing.
        QTest::newRow("scan cut") << logo.left(logo.size() * 2 / 5) << true;
        // The copy detaches on the first write, so logo keeps its bytes. The 64 bytes are
        // overwritten in place and the file keeps its length.
        QByteArray garbled = logo;
        for (qsizetype i = logo.size() / 2; i < logo.size() / 2 + 64; ++i)
            garbled[i] = char(0xFF);
        QTest::newRow("scan garbled") << garbled << true;
    }

    void aCorruptJpegIsAnErrorNotACrash() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, headerReads);
        TJPEGImage jpeg;
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
        if (!headerReads) {
            QVERIFY_THROWS_EXCEPTION(EJPEG, jpeg.LoadFromMemory(data, std::size_t(bytes.size())));
            return;
        }
        jpeg.LoadFromMemory(data, std::size_t(bytes.size()));
        // The width comes from the header alone; no pixel has been decoded yet.
        QCOMPARE(jpeg.Width(), 645);
        try {
            // libjpeg by itself only warns about a damaged scan and fills in what is missing, so
            // without an exception a spoilt picture would pass for a good one.
            jpeg.Decode(89, 73);
            QFAIL("a corrupt picture rendered");
        } catch (const EJPEG &error) {
            QVERIFY2(QByteArray(error.what()).startsWith("Erreur JPEG : "), error.what());
        }
    }

    void aCorruptPictureInAWindowIsReportedOnce() {
        const QByteArray logo = LogoBytes();
        BoxWatcher watcher;
        auto *form = new TForm(Application);
        auto *image = new TImage(form);
        image->SetParent(form);
        image->SetBounds(8, 8, 89, 73);
        image->SetStretch(true);
        auto jpeg = std::make_unique<TJPEGImage>();
        // The first third still contains the header, so loading succeeds here and the error comes
        // up only when the picture is rendered.
        jpeg->LoadFromMemory(reinterpret_cast<const std::uint8_t *>(logo.constData()),
                             std::size_t(logo.size() / 3));
        image->Picture().SetGraphic(std::move(jpeg)); // rendered in the background from here
        form->SetBounds(100, 100, 200, 150);
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(WidgetOf(form)));
        // Retried while events are processed, because the box may come up some time after the
        // window is exposed.
        QTRY_COMPARE(watcher.boxes.size(), 1);
        QVERIFY(watcher.boxes.front().text.startsWith("Erreur JPEG : "));
        QVERIFY(watcher.boxes.front().hasIcon);
        // Painted again, it is not reported again.
        WidgetOf(image)->repaint();
        // Gives a second box time to appear, in case the repaint had queued one.
        QTest::qWait(50);
        QCOMPARE(watcher.boxes.size(), 1);
        QVERIFY(WidgetOf(form)->isVisible());
        delete form;
    }

    void anotherScreenResolutionScalesTheWindow() {
        ReaderLog::Reset();
        Screen->PixelsPerInch = 144;
        MakeForm1();
        // Put back as soon as the form exists: the setting is shared, and the later form and tests
        // count on 96.
        Screen->PixelsPerInch = 96;
        // The exact value is -16.5, and the half is rounded away from zero.
        QCOMPARE(Form1->Font().Height, -17); // -11 * 144 / 96, rounded
        const int textHeight = QFontMetrics(ToQFont(Form1->Font())).height();
        // A text height of 13 would leave every position unchanged, and the comparisons below
        // would then prove nothing about scaling.
        QVERIFY(textHeight != 13);
        QCOMPARE(Form1->TextHeight(), textHeight);
        // Positions follow the ratio of text heights, not of resolutions. Adding 6 before dividing
        // by 13 rounds to the nearest pixel: with a text height of 20, 304 gives (6080 + 6) / 13 =
        // 468, where the exact value is 467.69.
        auto scaled = [&](int value) { return (value * textHeight + 6) / 13; };
        QCOMPARE(W(Form1->Button3)->geometry(),
                 QRect(scaled(304), scaled(290), scaled(97), scaled(25)));
        QCOMPARE(W(Form1->Image2)->geometry(),
                 QRect(scaled(108), scaled(6), scaled(294), scaled(216)));
        // The window keeps its outer size.
        QCOMPARE(Form1->Width(), 436);
        QCOMPARE(Form1->Height(), 353);
        DestroyForm1();

        MakeForm1(); // at 96 pixels per inch nothing moves
        QCOMPARE(Form1->Font().Height, -11);
        QCOMPARE(W(Form1->Button3)->geometry(), QRect(304, 290, 97, 25));
        DestroyForm1();
    }
};

QTEST_MAIN(PlatformTest)
#include "PlatformTest.moc"
