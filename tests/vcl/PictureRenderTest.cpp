// Pictures drawn at their box's size, and the helper threads that render
// them: none may still run when the process ends, and no picture can be
// changed once given.
#include "FormFixture.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>
#include <unistd.h>

// A picture can be read, never changed, once a picture holds it.
static_assert(std::is_same_v<decltype(std::declval<TPicture &>().Graphic()), const TGraphic *>);
static_assert(std::is_same_v<decltype(std::declval<TPicture &>().LoadFromResourceName<TBitmap>("")),
                             const TBitmap &>);

namespace {

// A bitmap file of 4 x 2 pixels, rows stored bottom first or top first.
QByteArray FourByTwo(bool bottomUp) {
    // Top row, then bottom row, blue-green-red.
    const unsigned char top[12] = {0, 0, 0, 40, 80, 120, 200, 100, 0, 255, 255, 255};
    const unsigned char bottom[12] = {10, 20, 30, 50, 60, 70, 0, 0, 0, 100, 100, 100};
    QByteArray file(14 + 40, '\0');
    auto put32 = [&file](int at, std::int32_t value) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = char((std::uint32_t(value) >> (8 * i)) & 0xFF);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 14 + 40 + 24);
    put32(10, 14 + 40);
    put32(14, 40);
    put32(18, 4);
    put32(22, bottomUp ? 2 : -2);
    file[26] = 1;  // planes
    file[28] = 24; // bits per pixel
    const auto *first = bottomUp ? bottom : top, *second = bottomUp ? top : bottom;
    file.append(reinterpret_cast<const char *>(first), 12);
    file.append(reinterpret_cast<const char *>(second), 12);
    return file;
}

// Decodes slowly, to a 2 x 2 grey picture, and says when it has finished.
std::atomic<bool> slowDecodeFinished{false};

class SlowGraphic : public TGraphic {
public:
    SlowGraphic() {
        width_ = 2;
        height_ = 2;
    }
    void LoadFromResourceName(const AnsiString &) override {}
    TRaster Decode(int, int) const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        static const std::uint8_t grey[2 * 8] = {128, 128, 128, 128, 128, 128, 0, 0,
                                                 128, 128, 128, 128, 128, 128, 0, 0};
        slowDecodeFinished = true;
        return TRaster{2, 2, false, 8, grey, nullptr};
    }
};

// Registered before any render starts, so it runs after the layer's own
// handlers at exit: what it sees is what the process ends with.
extern "C" void ReportAtExit() {
    const char *line = slowDecodeFinished ? "render finished\n" : "render still running\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line, std::strlen(line));
}

// The child process: a window whose picture takes a while to render, then
// the process ends at once, with Halt (as when the reader library is
// missing) or by returning from main.
int RunChild(const char *how) {
    Application->Initialize();
    std::atexit(ReportAtExit);
    auto *form = new TForm(Application);
    auto *image = new TImage(form);
    image->SetParent(form);
    image->SetBounds(0, 0, 2, 2);
    image->SetStretch(true);
    image->Picture().SetGraphic(std::make_unique<SlowGraphic>());
    if (std::strcmp(how, "halt") == 0)
        Halt(0);
    return 0;
}

} // namespace

class PictureRenderTest : public QObject {
    Q_OBJECT

private slots:
    void renderAveragesThePixelsEachCovers_data() {
        QTest::addColumn<bool>("bottomUp");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QByteArray>("rows"); // blue-green-red, each row padded to four bytes
        for (const bool bottomUp : {true, false}) {
            const char *order = bottomUp ? "bottom up" : "top down";
            QTest::addRow("%s, same size", order)
                << bottomUp << 4 << 2
                << QByteArray::fromHex("000000285078c86400ffffff"
                                       "0a141e323c46000000646464");
            QTest::addRow("%s, halved", order)
                << bottomUp << 2 << 1 << QByteArray::fromHex("192837" "8b7259" "0000");
            QTest::addRow("%s, one column", order)
                << bottomUp << 1 << 2 << QByteArray::fromHex("7c6d5e00" "282d3200");
            // Three columns from four: weights 3:1, 2:2, 1:3.
            QTest::addRow("%s, three quarters", order)
                << bottomUp << 3 << 1 << QByteArray::fromHex("0f1923" "493c30" "9e9285" "000000");
        }
    }

    void renderAveragesThePixelsEachCovers() {
        QFETCH(bool, bottomUp);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QByteArray, rows);
        const QByteArray file = FourByTwo(bottomUp);
        TBitmap bitmap;
        bitmap.LoadFromMemory(reinterpret_cast<const std::uint8_t *>(file.constData()),
                              std::size_t(file.size()));
        const TRaster raster = bitmap.Render(width, height);
        QCOMPARE(raster.Width, width);
        QCOMPARE(raster.Height, height);
        QVERIFY(!raster.BottomUp);
        QCOMPARE(raster.Stride, std::size_t((width * 3 + 3) & ~3));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(raster.Bits), qsizetype(raster.Stride) * height)
                     .toHex(),
                 rows.toHex());
    }

    void theProcessEndsWithNoRenderRunning_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Halt") << "halt";
        QTest::newRow("return from main") << "return";
    }

    void theProcessEndsWithNoRenderRunning() {
        QFETCH(QString, how);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"child", how});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()), QString("render finished\n"));
    }

    // The first paint waits for the render: the box is never drawn empty.
    void theFirstPaintHasThePicture() {
        auto *form = new TForm(Application);
        auto *image = new TImage(form);
        image->SetParent(form);
        image->SetBounds(0, 0, 2, 2);
        image->SetStretch(true);
        slowDecodeFinished = false;
        image->Picture().SetGraphic(std::make_unique<SlowGraphic>());
        form->SetBounds(100, 100, 200, 150);
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(WidgetOf(form)));
        QVERIFY(slowDecodeFinished);
        const QImage drawn = WidgetOf(form)->grab().toImage();
        QCOMPARE(drawn.pixelColor(WidgetOf(image)->mapTo(WidgetOf(form), QPoint(1, 1))),
                 QColor(128, 128, 128));
        delete form;
    }
};

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "child") == 0)
        return RunChild(argv[2]);
    Application->Initialize();
    PictureRenderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PictureRenderTest.moc"
