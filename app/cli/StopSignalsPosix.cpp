// The stop signals blocked on the calling thread while the card is in use:
// one that comes stays pending, and unblocking it once the reader is closed
// lets its disposition (the default one, as a shell leaves it) end the
// program by that signal. Blocked rather than caught, so that no handler
// interrupts the reader library's system calls; threads the library starts
// meanwhile inherit the mask. SIGQUIT is not held: it still ends a program
// whose reader library hangs.
#include "StopSignals.h"

#include <csignal>

#include <pthread.h>

namespace cli {

namespace {

constexpr int Stops[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int stop : Stops)
        sigaddset(&set, stop);
    return set;
}

sigset_t before; // the calling thread's mask before the hold

bool Ignored(int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

} // namespace

StopRequests SystemStopRequests() {
    return {[] {
                const sigset_t set = StopSet();
                pthread_sigmask(SIG_BLOCK, &set, &before);
            },
            [] {
                // Only what unblocking will deliver: not a signal the program
                // was started with blocked or ignored.
                sigset_t pending;
                if (sigpending(&pending) != 0)
                    return false;
                for (const int stop : Stops)
                    if (sigismember(&pending, stop) == 1 && sigismember(&before, stop) == 0 &&
                        !Ignored(stop))
                        return true;
                return false;
            },
            [] { pthread_sigmask(SIG_SETMASK, &before, nullptr); }};
}

} // namespace cli
