#include "Forms.h"

#include "Ansi.h"
#include "MessageDialog.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TScreen screen;

// The caption Windows gives a message box that has none, on a French system.
const char DefaultBoxCaption[] = "Erreur";

const QEvent::Type QuitRequest = static_cast<QEvent::Type>(QEvent::registerEventType());

// The program has no command line: the toolkit sees only the program's name.
int argumentCount = 1;
char programName[] = "quorvaine";
char *arguments[] = {programName, nullptr};

// Signals of the session's end, turned into events of the loop.
int signalPipe[2] = {-1, -1};

// Whether the message loop is running; read at exit.
bool loopRunning = false;

// The toolkit ends the process with status 1 when the display goes away, as
// it does when the desktop session ends without asking the program. The
// program's status is 0 however it ends.
extern "C" void ExitWithZeroFromTheLoop() {
    if (loopRunning) {
        std::fflush(nullptr);
        ::_exit(0);
    }
}

extern "C" void OnEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// Never destroyed: the forms and the toolkit stay until the process is gone,
// and the toolkit must not be torn down by static destructors.
TApplication *Application = new TApplication;
TScreen *Screen = &screen;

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

struct TApplication::Toolkit {
    QApplication *application = nullptr; // lives until the process ends
    QuitRequestFilter *quitRequests = nullptr;
    QSocketNotifier *endSignals = nullptr;
};

TApplication::TApplication() : TComponent(nullptr), toolkit_(std::make_unique<Toolkit>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    if (toolkit_->quitRequests)
        return;
    QApplication *existing = qobject_cast<QApplication *>(QCoreApplication::instance());
    toolkit_->application = existing ? existing : new QApplication(argumentCount, arguments);
    QApplication::setQuitOnLastWindowClosed(false);
    // Font families Linux lacks, drawn at the same pixel size.
    QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
    // Read as the icon it is: guessing its format would load every image plugin.
    if (const QImage icon(":/MAINICON", "ICO"); !icon.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        Screen->PixelsPerInch = qRound(primary->logicalDotsPerInchY());

    toolkit_->quitRequests = new QuitRequestFilter(this);
    std::atexit(ExitWithZeroFromTheLoop);
    // The desktop session ends: through the session manager, or by a signal.
    QObject::connect(toolkit_->application, &QGuiApplication::commitDataRequest,
                     toolkit_->quitRequests, [this](QSessionManager &) { EndSession(); });
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        toolkit_->endSignals = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read,
                                                   toolkit_->quitRequests);
        QObject::connect(toolkit_->endSignals, &QSocketNotifier::activated, [this] {
            char byte;
            [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
            EndSession();
        });
        struct sigaction action {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGHUP, SIGINT})
            sigaction(signal, &action, nullptr);
    }
}

void TApplication::Run() {
    if (mainForm_ == nullptr || terminated_)
        return;
    running_ = true;
    mainForm_->Show();
    if (!terminated_) {
        loopRunning = true;
        QApplication::exec();
        loopRunning = false;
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

void TApplication::EndSession() { TakeQuitRequest(); }

void TApplication::FormDestroyed(TForm *form) {
    if (mainForm_ == form)
        mainForm_ = nullptr;
}

void TApplication::ShowException(const std::exception &error) {
    QString message = AnsiToQString(error.what());
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        message += QLatin1Char('.');
    RunMessageDialog(AnsiToQString(title_), message, DialogIcon::Error, {{"OK", IDOK}}, 0, IDOK);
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
