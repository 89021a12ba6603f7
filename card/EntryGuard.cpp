#include "EntryGuard.h"

#include "DynamicLibrary.h"

#include <cinttypes>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csetjmp>
#include <csignal>
#include <ucontext.h>
#endif

namespace {

// One guard armed at a time, on the thread that armed it.
struct Guard {
#if defined(_WIN32)
    // A faulted call lands on this stack: the library's may be anything by now.
    alignas(16) unsigned char landingStack[4096];
    void *jump[5]; // for __builtin_setjmp
    bool landing = false;
#else
    sigjmp_buf jump;
#endif
    EntryFault fault{};
};

thread_local Guard *armed = nullptr;

} // namespace

#if !defined(_WIN32)

namespace {

constexpr int GuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int SignalCount = sizeof GuardedSignals / sizeof GuardedSignals[0];
struct sigaction previousActions[SignalCount];

int IndexOf(int signal) {
    for (int i = 0; i < SignalCount; ++i)
        if (GuardedSignals[i] == signal)
            return i;
    return 0;
}

std::uintptr_t InstructionAddress(const siginfo_t *info, const void *context) {
    const auto *user = static_cast<const ucontext_t *>(context);
    (void)info;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.pc);
#else
    (void)user;
    return reinterpret_cast<std::uintptr_t>(info->si_addr); // the best there is
#endif
}

EntryFault::Access AccessOf(const void *context) {
#if defined(__x86_64__) || defined(__i386__)
    // The page fault's error code: bit 1 set for a write, bit 4 for a fetch.
    const auto error = static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_ERR];
    if (error & 16)
        return EntryFault::Access::Execute;
    return (error & 2) ? EntryFault::Access::Write : EntryFault::Access::Read;
#else
    (void)context;
    return EntryFault::Access::Unknown;
#endif
}

void OnFault(int signal, siginfo_t *info, void *context) {
    Guard *guard = armed;
    if (guard == nullptr) {
        // Another thread's fault: what was there before takes it when the
        // instruction faults again.
        sigaction(signal, &previousActions[IndexOf(signal)], nullptr);
        return;
    }
    EntryFault &fault = guard->fault;
    fault.address = InstructionAddress(info, context);
    switch (signal) {
    case SIGILL:
        fault.kind = info->si_code == ILL_PRVOPC ? EntryFault::Kind::PrivilegedInstruction
                                                 : EntryFault::Kind::IllegalInstruction;
        break;
    case SIGFPE:
        fault.kind = info->si_code == FPE_INTDIV   ? EntryFault::Kind::DivisionByZero
                     : info->si_code == FPE_FLTDIV ? EntryFault::Kind::DivisionByZero
                     : info->si_code == FPE_INTOVF ? EntryFault::Kind::Overflow
                                                   : EntryFault::Kind::FloatingPoint;
        break;
    default:
        fault.kind = EntryFault::Kind::AccessViolation;
        fault.access = signal == SIGSEGV ? AccessOf(context) : EntryFault::Access::Unknown;
        fault.accessed = reinterpret_cast<std::uintptr_t>(info->si_addr);
        break;
    }
    siglongjmp(guard->jump, 1);
}

} // namespace

bool RunGuarded(GuardedBody body, void *context, std::int32_t &result, EntryFault &fault) {
    // This frame holds the jump: nothing in it has a destructor.
    Guard guard{};
    struct sigaction ours {};
    ours.sa_sigaction = OnFault;
    // The signal stays unblocked in the handler, so the jump out of it needs
    // no mask saved and restored: two system calls fewer per entry call.
    ours.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    for (int i = 0; i < SignalCount; ++i)
        sigaction(GuardedSignals[i], &ours, &previousActions[i]);
    volatile bool returned = false;
    armed = &guard;
    if (sigsetjmp(guard.jump, 0) == 0) {
        result = body(context);
        returned = true;
    }
    armed = nullptr;
    for (int i = 0; i < SignalCount; ++i)
        sigaction(GuardedSignals[i], &previousActions[i], nullptr);
    if (!returned)
        fault = guard.fault;
    return returned;
}

#else // Windows

namespace {

// Where a faulted call lands, as an ordinary call on the guard's landing
// stack, from which it jumps back to the guard.
__attribute__((noinline, used)) void Land() { __builtin_longjmp(armed->jump, 1); }

LONG CALLBACK OnException(EXCEPTION_POINTERS *exception) {
    Guard *guard = armed;
    // A second fault on the way back is not ours to take.
    if (guard == nullptr || guard->landing)
        return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD &record = *exception->ExceptionRecord;
    EntryFault &fault = guard->fault;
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
    default:
        // C++ exceptions, breakpoints, stack overflow and the like go on
        // their usual way.
        return EXCEPTION_CONTINUE_SEARCH;
    }
    fault.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    guard->landing = true;
    // mingw's GCC has no __try: the thread resumes in Land, as if called.
    CONTEXT &context = *exception->ContextRecord;
    const auto top = reinterpret_cast<std::uintptr_t>(guard->landingStack + sizeof guard->landingStack);
#if defined(_WIN64)
    context.Rsp = top - 8; // as after a call: a return address' room below an aligned stack
    context.Rip = reinterpret_cast<DWORD64>(&Land);
#else
    context.Esp = top - 4;
    context.Eip = reinterpret_cast<DWORD>(&Land);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

bool RunGuarded(GuardedBody body, void *context, std::int32_t &result, EntryFault &fault) {
    // This frame holds the jump: nothing in it has a destructor.
    Guard guard;
#if !defined(_WIN64)
    // A 32-bit library may put frames of its own on the thread's chain of
    // exception handlers; after a fault they are gone with its stack, so the
    // chain is put back as it was before the call.
    // (fs:0x18 holds the block's own address; NtCurrentTeb's inline form
    // draws a false array-bounds warning from GCC 12.)
    NT_TIB *block;
    __asm__("movl %%fs:0x18, %0" : "=r"(block));
    auto *volatile const chain = block->ExceptionList;
#endif
    void *handler = AddVectoredExceptionHandler(1, OnException);
    volatile bool returned = false;
    armed = &guard;
    if (__builtin_setjmp(guard.jump) == 0) {
        result = body(context);
        returned = true;
    }
    armed = nullptr;
    if (handler)
        RemoveVectoredExceptionHandler(handler);
    if (!returned) {
#if !defined(_WIN64)
        block->ExceptionList = chain;
#endif
        fault = guard.fault;
    }
    return returned;
}

#endif

namespace {

// The fault messages, as Windows-1252 bytes.
namespace Texts {
const char AccessViolation[] = "Violation d'acc\xE8s";
const char IllegalInstruction[] = "Instruction ill\xE9gale";
const char PrivilegedInstruction[] = "Instruction privil\xE9gi\xE9" "e";
const char DivisionByZero[] = "Division par z\xE9ro";
const char Overflow[] = "D\xE9passement de capacit\xE9";
const char FloatingPoint[] = "Op\xE9ration en virgule flottante incorrecte";
const char AtAddress[] = " \xE0 l'adresse ";
const char InModule[] = " dans le module '";
const char OutsideModules[] = " hors de tout module";
const char Entry[] = " (entr\xE9" "e ";
const char Read[] = "Lecture";
const char Write[] = "Ecriture";
const char Execute[] = "Ex\xE9" "cution";
const char OfAddress[] = " de l'adresse ";
} // namespace Texts

const char *NameOf(EntryFault::Kind kind) {
    switch (kind) {
    case EntryFault::Kind::AccessViolation: return Texts::AccessViolation;
    case EntryFault::Kind::IllegalInstruction: return Texts::IllegalInstruction;
    case EntryFault::Kind::PrivilegedInstruction: return Texts::PrivilegedInstruction;
    case EntryFault::Kind::DivisionByZero: return Texts::DivisionByZero;
    case EntryFault::Kind::Overflow: return Texts::Overflow;
    case EntryFault::Kind::FloatingPoint: return Texts::FloatingPoint;
    }
    return Texts::AccessViolation;
}

const char *NameOf(EntryFault::Access access) {
    switch (access) {
    case EntryFault::Access::Read: return Texts::Read;
    case EntryFault::Access::Write: return Texts::Write;
    case EntryFault::Access::Execute: return Texts::Execute;
    case EntryFault::Access::Unknown: break;
    }
    return nullptr;
}

// An address with all of a pointer's hex digits, as the platform shows them.
std::string Hex(std::uintptr_t address) {
    char text[2 * sizeof address + 1];
    std::snprintf(text, sizeof text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof address), address);
    return text;
}

} // namespace

std::string FaultMessage(const char *entry, const EntryFault &fault) {
    std::string message = NameOf(fault.kind);
    message += Texts::AtAddress + Hex(fault.address);
    const std::string module = dynlib::ModuleNameAt(fault.address);
    if (module.empty())
        message += Texts::OutsideModules;
    else
        message += Texts::InModule + module + "'";
    message += Texts::Entry + std::string(entry) + ")";
    if (fault.kind == EntryFault::Kind::AccessViolation)
        if (const char *access = NameOf(fault.access))
            message += ". " + std::string(access) + Texts::OfAddress + Hex(fault.accessed);
    return message;
}
