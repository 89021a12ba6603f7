// The guard in 32-bit Windows code: a registration record of its own on the
// thread's chain of handler frames (fs:0) for the length of the call. The
// library's frames, and those of the system functions it calls, sit below
// it on the chain and see a fault first; the guard takes only what they
// leave.
#include "EntryGuardWindows.h"

namespace {

struct Guard {
    void *jump[5]; // for __builtin_setjmp
    EntryFault fault{};
};

// The record as the system walks it, and the guard it belongs to.
struct Frame {
    EXCEPTION_REGISTRATION_RECORD record;
    Guard *guard;
};

NT_TIB *ThreadBlock() {
    // fs:0x18 holds the block's own address (NtCurrentTeb's inline form draws
    // a false array-bounds warning from GCC 12).
    NT_TIB *block;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

EXCEPTION_DISPOSITION NTAPI OnException(EXCEPTION_RECORD *record, void *establisher, CONTEXT *,
                                        void *) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    Guard *guard = static_cast<Frame *>(establisher)->guard;
    if (!TakesFault(*record, guard->fault))
        return ExceptionContinueSearch;
    // The frames below ours are told they are left (Wine's own among them,
    // which are kept on a list of the thread's), and taken off the chain;
    // then the thread goes back to the guard's frame.
    RtlUnwind(establisher, nullptr, record, nullptr);
    __builtin_longjmp(guard->jump, 1);
}

} // namespace

bool RunGuarded(GuardedBody body, void *context, std::int32_t &result, EntryFault &fault) {
    KeepRoomForStackOverflow();
    // This frame holds the jump: nothing in it has a destructor.
    Guard guard;
    Frame frame;
    frame.guard = &guard;
    frame.record.Handler = OnException;
    NT_TIB *const block = ThreadBlock();
    frame.record.Next = block->ExceptionList;
    block->ExceptionList = &frame.record;
    volatile bool returned = false;
    if (__builtin_setjmp(guard.jump) == 0) {
        result = body(context);
        returned = true;
    }
    // After a fault the unwind has left our record at the head of the chain.
    block->ExceptionList = frame.record.Next;
    if (!returned)
        fault = guard.fault;
    return returned;
}
