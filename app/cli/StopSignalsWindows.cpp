// The console's events held while the card is in use. Ctrl-C and Ctrl-Break
// are noted and the program goes on to close the reader, then ends with the
// status the system gives a console program stopped by Ctrl-C. When the
// console is closed (or the user logs off, or the system shuts down) the
// system ends the program as soon as the handler returns: the handler waits
// for the reader's closing, within the few seconds the system allows.
#include "StopSignals.h"

#include <windows.h>

namespace cli {

namespace {

// The handler runs on a thread of the system's; these are shared with it.
CRITICAL_SECTION lock;
HANDLE released = nullptr; // set once the reader is closed
bool holding = false;
bool came = false;

// Under the system's own limit (5 seconds for the console's closing).
constexpr DWORD LongestWait = 4000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    EnterCriticalSection(&lock);
    const bool held = holding;
    came = came || held;
    LeaveCriticalSection(&lock);
    // Not held: the system's own handler ends the program at once.
    if (!held)
        return FALSE;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    WaitForSingleObject(released, LongestWait);
    return FALSE;
}

} // namespace

StopRequests SystemStopRequests() {
    return {[] {
                if (released == nullptr) {
                    InitializeCriticalSection(&lock);
                    released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
                }
                EnterCriticalSection(&lock);
                holding = true;
                LeaveCriticalSection(&lock);
            },
            [] {
                EnterCriticalSection(&lock);
                const bool pending = came;
                LeaveCriticalSection(&lock);
                return pending;
            },
            [] {
                EnterCriticalSection(&lock);
                holding = false;
                const bool stop = came;
                LeaveCriticalSection(&lock);
                if (stop)
                    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
                if (released != nullptr)
                    SetEvent(released);
            }};
}

} // namespace cli
