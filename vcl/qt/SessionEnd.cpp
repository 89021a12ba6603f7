#include "SessionEnd.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Signals of the session's end, turned into events of the loop.
int signalPipe[2] = {-1, -1};

// Whether the message loop is running; read at exit.
bool loopRunning = false;

extern "C" void ExitWithZeroWhileLooping() {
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

void CatchEndSignals(QObject *parent, std::function<void()> onEnd) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [onEnd = std::move(onEnd)] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        onEnd();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

void ExitWithZeroFromTheLoop() { std::atexit(ExitWithZeroWhileLooping); }

void SetLoopRunning(bool running) { loopRunning = running; }
