// Runs a reader library's entry so that a fault raised inside it (an access
// violation, an illegal instruction, a division fault) comes back to the
// caller as a description instead of ending the process, as the platform the
// tool follows does with such faults inside an event handler.
//
// The guard is armed only for the call: on Linux its signal handlers are
// installed for the call and the previous ones put back after it (so a
// sanitizer's own handler keeps working around it); on Windows a vectored
// exception handler is added for the call and removed after it. A fault
// anywhere else, or on another thread, is left to what was there before: a
// crash stays a crash.
#pragma once

#include <cstdint>
#include <string>

struct EntryFault {
    enum class Kind { AccessViolation, IllegalInstruction, PrivilegedInstruction, DivisionByZero,
                      Overflow, FloatingPoint };
    enum class Access { Unknown, Read, Write, Execute };

    Kind kind = Kind::AccessViolation;
    std::uintptr_t address = 0;  // the instruction that faulted
    Access access = Access::Unknown;
    std::uintptr_t accessed = 0; // for an access violation: the address it reached for
};

using GuardedBody = std::int32_t (*)(void *context);

// Calls body(context) with the guard armed. True, with what it returned in
// result, when it returned; false, with the fault described, when it faulted.
// Not for nesting: a body never arms the guard again.
bool RunGuarded(GuardedBody body, void *context, std::int32_t &result, EntryFault &fault);

template <typename Call> bool CallGuarded(Call &call, std::int32_t &result, EntryFault &fault) {
    return RunGuarded([](void *c) -> std::int32_t { return (*static_cast<Call *>(c))(); }, &call,
                      result, fault);
}

// The fault as the tool tells it, in French, as Windows-1252 bytes: what
// happened, where (the address and its module), in which entry, and for an
// access violation the address reached for. In the style of the platform's
// own access-violation message.
std::string FaultMessage(const char *entry, const EntryFault &fault);
