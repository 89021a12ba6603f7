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

void RestoreStackGuardPage() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    MEMORY_BASIC_INFORMATION region;
    const auto *here = reinterpret_cast<const char *>(&region);
    if (VirtualQuery(here, &region, sizeof region) == 0)
        return;
    // From the bottom of the stack's reservation up: the first page that is
    // there to be used gets the guard, unless a guard is already below it.
    auto *at = static_cast<char *>(region.AllocationBase);
    while (at + page < here - page && VirtualQuery(at, &region, sizeof region) != 0) {
        if (region.State == MEM_COMMIT && (region.Protect & PAGE_GUARD))
            return;
        if (region.State == MEM_COMMIT && (region.Protect & PAGE_READWRITE)) {
            DWORD was;
            VirtualProtect(at, page, PAGE_READWRITE | PAGE_GUARD, &was);
            return;
        }
        at = static_cast<char *>(region.BaseAddress) + region.RegionSize;
    }
}
