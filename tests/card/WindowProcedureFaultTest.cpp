// The guard where the tool arms it: inside a window procedure, which the
// system calls back from its own code (SendMessage, DispatchMessage, and the
// creation of the window, which 64-bit Windows makes through a callback from
// the kernel). The guard is the innermost frame around the fault, so it
// sees the fault before any frame of the system's callback does.
#include "RaiseFault.h"

#include "card/EntryGuard.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

struct Seen {
    int calls = 0;
    bool returned = true;
    EntryFault fault;
};

Seen seen;
constexpr UINT Probe = WM_APP + 1;

LRESULT CALLBACK GuardedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE || message == Probe) {
        std::int32_t result = 0;
        auto faults = [] { return RaiseFault("access"); };
        ++seen.calls;
        seen.returned = CallGuarded(faults, result, seen.fault);
        return message == Probe ? 42 : 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(WindowProcedureFault, TheGuardInsideTheProcedureTakesTheFault) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = GuardedProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"GuardedProcedure";
    ASSERT_NE(RegisterClassW(&windowClass), 0);

    // WM_CREATE, from inside CreateWindowEx.
    // A message-only window: no display needed.
    HWND window = CreateWindowExW(0, L"GuardedProcedure", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.returned);
    EXPECT_NE(seen.fault.address, 0u); // its kind: EntryFaultTest

    // Sent.
    seen = Seen{};
    EXPECT_EQ(SendMessageW(window, Probe, 0, 0), 42);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.returned);
    EXPECT_NE(seen.fault.address, 0u); // its kind: EntryFaultTest

    // Posted, and dispatched by a message loop.
    seen = Seen{};
    ASSERT_TRUE(PostMessageW(window, Probe, 0, 0));
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        const LRESULT result = DispatchMessageW(&message);
        if (message.message == Probe) {
            EXPECT_EQ(result, 42);
        }
    }
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.returned);
    EXPECT_NE(seen.fault.address, 0u); // its kind: EntryFaultTest

    DestroyWindow(window);
    UnregisterClassW(L"GuardedProcedure", windowClass.hInstance);
}

} // namespace
