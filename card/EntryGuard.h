// Runs a reader library's entry so that a fault raised inside it (an access
// violation, an illegal instruction, a division fault, a stack overflow) and
// handled by nothing else comes back to the caller as a description instead
// of ending the process, as the platform the tool follows does with such
// faults inside an event handler: the library's own handlers, and those of
// the system functions it calls, see the fault first; the guard takes only
// what they leave, what would otherwise end the process.
//
// On Windows the guard is a handler frame around the call, on the thread's
// own chain (EntryGuardWindows.cpp). On Linux it is a handler for the fault
// signals, put in once before any reader library can load and standing
// behind whatever a library installs since (EntryGuardPosix.cpp); a signal
// sent rather than raised by a fault, a fault outside a call or on another
// thread goes where it went before: a crash stays a crash. Guards may nest
// and may be armed on several threads at once: the innermost guard of the
// faulting thread takes the fault.
#pragma once

#include <cstdint>
#include <string>

struct EntryFault {
    enum class Kind {
        AccessViolation,
        IllegalInstruction,
        PrivilegedInstruction,
        DivisionByZero,
        Overflow,
        FloatingPoint,
        StackOverflow
    };
    enum class Access { Unknown, Read, Write, Execute };

    Kind kind = Kind::AccessViolation;
    std::uintptr_t address = 0; // the instruction that faulted
    Access access = Access::Unknown;
    std::uintptr_t accessed = 0; // for an access violation: the address it reached for
};

using GuardedBody = std::int32_t (*)(void *context);

// Calls body(context) with the guard armed. True, with what it returned in
// result, when it returned; false, with the fault described, when it faulted.
// After a fault the signal mask (Linux) is the one before the call.
bool RunGuarded(GuardedBody body, void *context, std::int32_t &result, EntryFault &fault);

template <typename Call> bool CallGuarded(Call &call, std::int32_t &result, EntryFault &fault) {
    return RunGuarded([](void *c) -> std::int32_t { return (*static_cast<Call *>(c))(); }, &call,
                      result, fault);
}

// The fault as the tool tells it, in French, as Windows-1252 bytes: what
// happened, where (the address and its module), in which entry, and for an
// access violation the address reached for. In the style of the platform's
// own access-violation message. (FaultMessage.cpp)
std::string FaultMessage(const char *entry, const EntryFault &fault);
