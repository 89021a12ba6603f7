#include "SessionEnd.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <semaphore.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// However the session ends, the status of a normal end.
constexpr int SessionEndStatus = 0;

// How long the loop has to take a signal of the session's end before the
// process ends without it.
constexpr int LoopDeadlineSeconds = 3;

// Signals of the session's end, turned into events of the loop.
int signalPipe[2] = {-1, -1};

// A signal came; the loop took it. Semaphores, because posting one is
// safe in a signal handler.
sem_t endSignalled, endTaken;

// Whether the message loop is running; read at exit.
bool loopRunning = false;

extern "C" void ExitWithZeroWhileLooping() {
    if (loopRunning) {
        std::fflush(nullptr);
        ::_exit(SessionEndStatus);
    }
}

extern "C" void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    sem_post(&endSignalled);
    errno = saved;
}

// A user-interface thread stuck in a reader entry that never returns never
// comes back to the loop, and the session's end would go unheard: from the
// first signal on, the loop has its deadline, then the process ends here.
// No flush: the stuck thread may hold a stream's lock.
void WatchTheLoop() {
    while (sem_wait(&endSignalled) != 0) {
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += LoopDeadlineSeconds;
    while (sem_clockwait(&endTaken, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == ETIMEDOUT)
            ::_exit(SessionEndStatus);
    }
}

} // namespace

void CatchEndSignals(QObject *parent, std::function<void()> onEnd) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0 || sem_init(&endSignalled, 0, 0) != 0 ||
        sem_init(&endTaken, 0, 0) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [onEnd = std::move(onEnd)] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        onEnd();
        sem_post(&endTaken);
    });
    // Waits for the whole run; the process's end takes it away.
    std::thread(WatchTheLoop).detach();
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

void ExitWithZeroFromTheLoop() { std::atexit(ExitWithZeroWhileLooping); }

void SetLoopRunning(bool running) { loopRunning = running; }
