#include "EntryGuardWindows.h"

bool TakesFault(const EXCEPTION_RECORD &record, EntryFault &fault) {
    fault = EntryFault{};
    switch (record.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
        fault.kind = EntryFault::Kind::AccessViolation;
        if (record.NumberParameters >= 2) {
            const ULONG_PTR how = record.ExceptionInformation[0];
            fault.access = how == 0   ? EntryFault::Access::Read
                           : how == 1 ? EntryFault::Access::Write
                           : how == 8 ? EntryFault::Access::Execute
                                      : EntryFault::Access::Unknown;
            fault.accessed = record.ExceptionInformation[1];
        }
        break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        fault.kind = EntryFault::Kind::IllegalInstruction;
        break;
    case EXCEPTION_PRIV_INSTRUCTION:
        fault.kind = EntryFault::Kind::PrivilegedInstruction;
        break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        fault.kind = EntryFault::Kind::DivisionByZero;
        break;
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_OVERFLOW:
        fault.kind = EntryFault::Kind::Overflow;
        break;
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
        fault.kind = EntryFault::Kind::FloatingPoint;
        break;
    case EXCEPTION_STACK_OVERFLOW:
        fault.kind = EntryFault::Kind::StackOverflow;
        break;
    default:
        return false;
    }
    fault.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    return true;
}

namespace {

// What a stack overflow's delivery needs below the faulting frame: the
// exception's record and context, the system's dispatch, the guard's handler
// and the unwind it starts, each with a context of its own (several kB on
// 64-bit code), with a wide margin.
constexpr ULONG kHandlerRoom = 64 * 1024;

} // namespace

void KeepRoomForStackOverflow() {
    // The system raises the overflow with this much stack still there (by
    // default a page or two, too little for the 64-bit unwind). It only
    // grows; where it cannot, on a thread's stack too small for it, the
    // guard page below is not placed either.
    ULONG room = kHandlerRoom;
    SetThreadStackGuarantee(&room);

    // The overflow is raised where the stack's growth meets its guaranteed
    // room, at a guard page. Windows commits a stack as it grows, the guard
    // page at the front; Wine commits it whole, with one guard page at its
    // very bottom, reached with no room left at all, and an overflow uses up
    // the guard page either way. A guard page just above the room gives the
    // overflow its place again, where the stack is already committed below
    // it (not where the system's own guard still stands in front of a
    // reserved part).
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    MEMORY_BASIC_INFORMATION region;
    const auto *here = reinterpret_cast<const char *>(&region);
    if (VirtualQuery(here, &region, sizeof region) == 0)
        return;
    auto *guard = static_cast<char *>(region.AllocationBase) + page + kHandlerRoom;
    // A thread already this deep keeps what it has.
    if (here < guard + 4 * page)
        return;
    if (VirtualQuery(guard, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
        (region.Protect & PAGE_GUARD) || !(region.Protect & PAGE_READWRITE))
        return;
    DWORD was;
    VirtualProtect(guard, page, PAGE_READWRITE | PAGE_GUARD, &was);
}
