// The guard in 64-bit Windows code: a frame of its own around the call, with
// a language handler in its unwind data (EntryGuardX64.S). The system offers
// a fault to the library's frames first, and to this one only when they
// leave it.
#include "EntryGuardWindows.h"

namespace {

struct Guard {
    EntryFault fault{};
};

} // namespace

extern "C" std::int64_t GuardedCall(GuardedBody body, void *context, Guard *guard);
extern "C" void GuardedCallLanding();

extern "C" EXCEPTION_DISPOSITION OnGuardedException(EXCEPTION_RECORD *record, void *establisher,
                                                    CONTEXT *, DISPATCHER_CONTEXT *dispatch) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    Guard *guard = *reinterpret_cast<Guard **>(static_cast<char *>(establisher) + 32);
    if (!TakesFault(*record, guard->fault))
        return ExceptionContinueSearch;
    // Tells the frames below that they are left (Wine's own among them), then
    // resumes at the guard's landing, with -1 as what it returns.
    RtlUnwindEx(establisher, reinterpret_cast<void *>(&GuardedCallLanding), record,
                reinterpret_cast<void *>(static_cast<std::intptr_t>(-1)), dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch; // not reached
}

bool RunGuarded(GuardedBody body, void *context, std::int32_t &result, EntryFault &fault) {
    KeepRoomForStackOverflow();
    Guard guard;
    const std::int64_t returned = GuardedCall(body, context, &guard);
    if (returned >= 0) {
        result = static_cast<std::int32_t>(static_cast<std::uint32_t>(returned));
        return true;
    }
    fault = guard.fault;
    return false;
}
