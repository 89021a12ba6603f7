#include "Ansi.h"
#include "Graphics.h"
#include "MessageDialog.h"
#include "SessionEnd.h"

#include "vcl/Forms.h"
#include "vcl/Resources.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSessionManager>

#include <fontconfig/fontconfig.h>
#include <png.h>

#include <thread>

namespace {

// The caption Windows gives a message box that has none, on a French system.
const char DefaultBoxCaption[] = "Erreur";

const QEvent::Type QuitRequest = static_cast<QEvent::Type>(QEvent::registerEventType());

// The program has no command line: the toolkit sees only the program's name.
int argumentCount = 1;
char programName[] = "quorvaine";
char *arguments[] = {programName, nullptr};

// Takes the posted quit request.
class QuitRequestFilter : public QObject {
public:
    explicit QuitRequestFilter(TApplication *application) : application_(application) {}

protected:
    bool event(QEvent *event) override {
        if (event->type() != QuitRequest)
            return QObject::event(event);
        application_->TakeQuitRequest();
        return true;
    }

private:
    TApplication *application_;
};

// The application icon, a PNG carried in the program, read with libpng:
// Qt's own reader would first load every image plugin it has, at start-up.
// A null image when it cannot be read: the window then has the desktop's.
QImage ApplicationIcon() {
    std::span<const std::uint8_t> bytes;
    try {
        bytes = ResourceBytes("MAINICON");
    } catch (const Exception &) {
        return {};
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return {};
    png.format = PNG_FORMAT_RGBA;
    QImage icon(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_RGBA8888);
    if (icon.isNull() ||
        !png_image_finish_read(&png, nullptr, icon.bits(), static_cast<png_int_32>(icon.bytesPerLine()),
                               nullptr)) {
        png_image_free(&png);
        return {};
    }
    return icon;
}

} // namespace

struct TApplication::Toolkit {
    QApplication *application = nullptr; // lives until the process ends
    QuitRequestFilter *quitRequests = nullptr;
};

TApplication::TApplication() : TComponent(nullptr), toolkit_(std::make_unique<Toolkit>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    if (toolkit_->quitRequests)
        return;
    QApplication *existing = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The forms scale themselves for the screen's resolution (see
    // TForm::ScaleForScreen), as on Windows: the toolkit's own scaling would
    // enlarge the whole window instead and hide the resolution from them.
    if (existing == nullptr)
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (existing) {
        toolkit_->application = existing;
    } else {
        // Loading the font configuration is the longest step of the first
        // font lookup, and the window's first labels need one. It needs no
        // display, so it runs on another core while the toolkit connects to
        // the display; the toolkit's own lookups then find it loaded.
        const std::jthread fonts([] { FcInit(); });
        toolkit_->application = new QApplication(argumentCount, arguments);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    UseLayerFontByDefault();
    if (const QImage icon = ApplicationIcon(); !icon.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    // The desktop's setting (the X resource Xft.dpi), unscaled.
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        Screen->PixelsPerInch = qRound(primary->logicalDotsPerInchY());

    toolkit_->quitRequests = new QuitRequestFilter(this);
    ExitWithZeroFromTheLoop();
    // The desktop session ends: through the session manager, or by a signal.
    QObject::connect(toolkit_->application, &QGuiApplication::commitDataRequest,
                     toolkit_->quitRequests, [this](QSessionManager &) { EndSession(); });
    CatchEndSignals(toolkit_->quitRequests, [this] { EndSession(); });
}

void TApplication::Run() {
    if (mainForm_ == nullptr || terminated_)
        return;
    running_ = true;
    mainForm_->Show();
    if (!terminated_) {
        SetLoopRunning(true);
        QApplication::exec();
        SetLoopRunning(false);
    }
    running_ = false;
}

void TApplication::Terminate() {
    if (toolkit_->quitRequests)
        QCoreApplication::postEvent(toolkit_->quitRequests, new QEvent(QuitRequest));
}

void TApplication::TakeQuitRequest() {
    terminated_ = true;
    // exit(), not quit(): quit() would ask every window to close.
    if (running_)
        QCoreApplication::exit(0);
}

void TApplication::ShowException(const std::exception &error) {
    RunMessageDialog(AnsiToQString(title_), AnsiToQString(ErrorDisplayText(error.what())),
                     DialogIcon::Error, {{"OK", IDOK}}, 0, IDOK);
}

int TApplication::MessageBox(const char *text, const char *caption, int flags) {
    std::vector<DialogButton> buttons{{"OK", IDOK}};
    if ((flags & 0xF) == MB_OKCANCEL)
        buttons.push_back({"Annuler", IDCANCEL});
    const int escape = buttons.back().result;
    return RunMessageDialog(AnsiToQString(caption ? caption : DefaultBoxCaption),
                            AnsiToQString(text ? text : ""),
                            (flags & MB_ICONERROR) ? DialogIcon::Error : DialogIcon::None, buttons, 0,
                            escape);
}

void ShowMessage(const AnsiString &message) {
    RunMessageDialog(AnsiToQString(Application->Title()), AnsiToQString(message), DialogIcon::None,
                     {{"OK", IDOK}}, 0, IDOK);
}
