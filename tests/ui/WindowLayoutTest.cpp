// The built window against its description: positions, sizes, captions,
// settings, pictures and scrolling.
#include "FormFixture.h"

#include "vcl/Ansi.h"
#include "vcl/Jpeg.h"

#include <QAccessible>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <limits>

// Compares the made window with fixed expected values, through both the form's own properties and
// the Qt widgets behind them, so that a setting which never reaches its widget is noticed. Each
// test gets a new window, made but not shown; those that depend on drawing or scroll bars show it
// themselves. The controls test runs once per row of its table, while the others look at the
// window as a whole, its stacking, its pictures and its resizing.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ReaderLog::Reset();
        MakeForm1();
    }
    void cleanup() { DestroyForm1(); }

    void windowSettings() {
        // The caption holds à as the single byte E0, and the widget's title holds the same text in
        // Unicode. The space after \xE0 also ends the escape, which would otherwise take in any
        // hex digits that follow.
        QCOMPARE(Form1->Caption(),
                 std::string("KELVARO   Lecture  &  Ecriture  des Cartes \xE0 puces I2C  "));
        QCOMPARE(W(Form1)->windowTitle(),
                 QString::fromUtf8("KELVARO   Lecture  &  Ecriture  des Cartes à puces I2C  "));
        QCOMPARE(Form1->Left(), 290);
        QCOMPARE(Form1->Top(), 165);
        QCOMPARE(Form1->Width(), 436);
        QCOMPARE(Form1->Height(), 353);
        // No frame is reported off screen: the classic sizeable frame is assumed.
        QCOMPARE(Form1->ClientWidth(), 428);
        // The frame takes 436 - 428 = 8 pixels across and 353 - 326 = 27 down, caption bar
        // included.
        QCOMPARE(Form1->ClientHeight(), 326);
        // No icon of its own: the application's, 32 x 32.
        QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(32, 32)));
        // Equal cache keys mean the very same icon, not just one that looks alike.
        QCOMPARE(W(Form1)->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
        // The pixels of the icon Windows shows.
        const QImage ico(QUORVAINE_ICO, "ICO");
        // Also catches an icon file that did not load, since a null image has size 0 x 0.
        QCOMPARE(ico.size(), QSize(32, 32));
        // Images of different formats do not compare equal, so both sides are converted to one
        // format first.
        QCOMPARE(QApplication::windowIcon().pixmap(32, 32).toImage().convertToFormat(
                     QImage::Format_ARGB32_Premultiplied),
                 ico.convertToFormat(QImage::Format_ARGB32_Premultiplied));

        // QFontInfo tells which font was really matched, not the one asked for, so this fails
        // where Liberation Sans is not installed.
        const QFontInfo font(W(Form1)->font());
        QCOMPARE(font.family(), QString("Liberation Sans"));
        QCOMPARE(font.pixelSize(), 11);
        QCOMPARE(W(Form1->Button1)->font().pixelSize(), 11);
        const QColor face = QApplication::palette().color(QPalette::Button);
        QCOMPARE(ClientWidgetOf(Form1)->palette().color(QPalette::Window), face);
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("width"); // 0: sized to its caption
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("caption");
        // -1 stands for no place in the tab order; the value is compared only for a TWinControl.
        QTest::addColumn<int>("tabOrder");
        // In the order they are made and stacked.
        QTest::newRow("Label1") << "Label1" << 24 << 234 << 0 << 0 << "Code actuel " << -1;
        QTest::newRow("Label2") << "Label2" << 168 << 234 << 0 << 0 << "Code à programmer " << -1;
        QTest::newRow("Image1") << "Image1" << 8 << 8 << 89 << 73 << "" << -1;
        QTest::newRow("Image2") << "Image2" << 108 << 6 << 294 << 216 << "" << -1;
        QTest::newRow("Edit1") << "Edit1" << 24 << 258 << 97 << 21 << "" << 0;
        QTest::newRow("Edit2") << "Edit2" << 168 << 258 << 97 << 21 << "" << 1;
        QTest::newRow("Button1") << "Button1" << 168 << 290 << 97 << 25 << "Ecrire" << 2;
        QTest::newRow("Button2") << "Button2" << 24 << 290 << 97 << 25 << "Lire" << 3;
        QTest::newRow("Button3") << "Button3" << 304 << 290 << 97 << 25 << "Quitter" << 4;
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, caption);
        QFETCH(int, tabOrder);

        const auto &components = Form1->Components();
        const auto found = std::find_if(components.begin(), components.end(), [&](TComponent *c) {
            return QString::fromStdString(c->Name) == name;
        });
        // Must come before the iterator is used: QVERIFY leaves the test when the name is not
        // found.
        QVERIFY(found != components.end());
        auto *control = dynamic_cast<TControl *>(*found);
        QVERIFY(control);
        QCOMPARE(control->Parent(), static_cast<TWinControl *>(Form1));
        QWidget *widget = WidgetOf(control);
        QCOMPARE(widget->x(), left);
        QCOMPARE(widget->y(), top);
        if (width != 0) {
            QCOMPARE(widget->width(), width);
            QCOMPARE(widget->height(), height);
        }
        // Each cast gives null for a widget of another class, so a row runs only the checks that
        // suit its widget.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            QCOMPARE(label->text(), caption);
            QCOMPARE(label->size(), label->sizeHint()); // sized to its caption
        }
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QCOMPARE(button->text(), caption);
            // In a dialog such a button would answer Enter pressed in another control, and Enter
            // in the code box has to press nothing.
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            QCOMPARE(edit->text(), QString());
            QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max()); // no limit of its own
        }
        if (auto *winControl = dynamic_cast<TWinControl *>(control))
            QCOMPARE(winControl->TabOrder(), tabOrder);
        // Edit1 only displays the current code. Being disabled is also what keeps Tab from
        // stopping there, although it has tab order 0.
        QCOMPARE(widget->isEnabled(), name != "Edit1");
    }

    void controlsAreStackedInOrderAndNeverOverlap() {
        const QStringList order{"Label1", "Label2", "Image1", "Image2", "Edit1",
                                "Edit2",  "Button1", "Button2", "Button3"};
        QStringList made;
        QList<QRect> bounds;
        QList<QWidget *> widgets;
        // The unchecked cast holds only while every component of the form is a TControl; one that
        // is not would need filtering out here first.
        for (TComponent *component : Form1->Components()) {
            made << QString::fromStdString(component->Name);
            widgets << WidgetOf(static_cast<TControl *>(component));
            bounds << widgets.back()->geometry();
        }
        // Checked before the overlap loop, which uses the same index for order and bounds.
        QCOMPARE(made, order);
        // Later children of a widget are drawn over earlier ones.
        QList<QWidget *> stacked;
        for (QObject *child : ClientWidgetOf(Form1)->children())
            if (child->isWidgetType())
                stacked << static_cast<QWidget *>(child);
        QCOMPARE(stacked, widgets);
        // Takes each pair once. Edges may touch: Image1 covers columns 8 to 96 and Image2 starts
        // at 108, so those two stay apart.
        for (int i = 0; i < bounds.size(); ++i)
            for (int j = i + 1; j < bounds.size(); ++j)
                QVERIFY2(!bounds[i].intersects(bounds[j]),
                         qPrintable(order[i] + " overlaps " + order[j]));
    }

    void labelsNameTheirBoxes() {
        QCOMPARE(qobject_cast<QLabel *>(W(Form1->Label1))->buddy(), W(Form1->Edit1));
        QCOMPARE(qobject_cast<QLabel *>(W(Form1->Label2))->buddy(), W(Form1->Edit2));
        // What a screen reader hears; the Windows build's end-to-end test
        // reads the same names.
        const auto nameOf = [](TWinControl *box) {
            // Without an accessible interface the text "(none)" makes the comparison fail readably
            // instead of following a null pointer.
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(W(box));
            return accessible ? accessible->text(QAccessible::Name) : QString("(none)");
        };
        QCOMPARE(nameOf(Form1->Edit1), QString("Code actuel "));
        QCOMPARE(nameOf(Form1->Edit2), QString::fromUtf8("Code à programmer "));
    }

    void picturesDecodeAtTheirStoredSizes() {
        auto *logo = dynamic_cast<const TJPEGImage *>(Form1->Image1->Picture().Graphic());
        QVERIFY(logo);
        QCOMPARE(logo->Width(), 645);
        QCOMPARE(logo->Height(), 442);
        QCOMPARE(logo->Components(), 3);
        QVERIFY(!logo->Progressive());
        // A quarter of the size, about 161 x 110, still covers the 89 x 73 box; an eighth, about
        // 80 x 55, would be too small.
        QCOMPARE(logo->ScaleDenominatorFor(89, 73), 4);
        const QImage shownLogo = RenderPicture(*logo, 89, 73);
        QCOMPARE(shownLogo.size(), QSize(89, 73));
        QCOMPARE(RenderPicture(*logo, 645, 442).size(), QSize(645, 442));

        auto *photo = dynamic_cast<const TBitmap *>(Form1->Image2->Picture().Graphic());
        QVERIFY(photo);
        QCOMPARE(photo->Width(), 978);
        QCOMPARE(photo->Height(), 906);
        QCOMPARE(photo->BitsPerPixel(), 24);
        // The proportions are not kept: the width shrinks about 3.3 times and the height about 4.2
        // times.
        QCOMPARE(RenderPicture(*photo, 294, 216).size(), QSize(294, 216));
        QVERIFY(Form1->Image1->Stretch());
        QVERIFY(Form1->Image2->Stretch());

        // Drawn stretched over the whole box: the picture's corners show in
        // the box's corners.
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(W(Form1)));
        const QImage drawn = W(Form1->Image2)->grab().toImage();
        // Holds at a device pixel ratio of 1; on a scaled screen the grabbed image would have more
        // pixels.
        QCOMPARE(drawn.size(), QSize(294, 216));
        const QImage expected = RenderPicture(*photo, 294, 216);
        QCOMPARE(drawn.pixelColor(0, 0), expected.pixelColor(0, 0));
        // The last pixel of 294 x 216, which a picture drawn too small or shifted would miss.
        QCOMPARE(drawn.pixelColor(293, 215), expected.pixelColor(293, 215));
        QCOMPARE(drawn.pixelColor(147, 150), expected.pixelColor(147, 150));
    }

    void scrollsWhenSmallerAndKeepsControlsWhenLarger() {
        Form1->Show();
        // The form's own widget is the scroll area, so resizing it resizes the window.
        auto *area = qobject_cast<QScrollArea *>(W(Form1));
        QVERIFY(area);
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());

        // Taken before any resizing, to compare with at the end. QRect::right() is the last column
        // inside, 304 + 97 - 1 = 400, hence the + 1 in the scroll range check.
        const QRect button = W(Form1->Button3)->geometry();
        // Smaller than the 428 x 326 client area both ways, so both scroll bars are needed.
        area->resize(200, 150);
        QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
        QVERIFY(area->verticalScrollBar()->isVisible());
        // Scrolled to the end, the last control can be reached.
        QVERIFY(area->horizontalScrollBar()->maximum() >= button.right() + 1 - area->viewport()->width());

        area->resize(800, 600);
        // The bars go once the layout has caught up with the new size, so this is tried repeatedly
        // before the positions are compared.
        QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
        QCOMPARE(W(Form1->Button3)->geometry(), button);
        QCOMPARE(W(Form1->Image1)->geometry(), QRect(8, 8, 89, 73));
    }
};

QTEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
