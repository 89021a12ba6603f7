// How the program ends with the desktop session, and with status 0 whatever
// way it ends.
#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGHUP and SIGINT become a call of `onEnd` from the event loop;
// the notifier is a child of `parent`. When the loop has not taken such a
// signal three seconds later (its thread stuck in a reader entry that never
// returns), the process ends at once, with status 0.
void CatchEndSignals(QObject *parent, std::function<void()> onEnd);

// The toolkit ends the process with status 1 when the display goes away, as
// it does when the desktop session ends without asking the program; from
// here on, an exit while the loop runs is made status 0.
void ExitWithZeroFromTheLoop();
// Whether the loop is running, for the above.
void SetLoopRunning(bool running);
