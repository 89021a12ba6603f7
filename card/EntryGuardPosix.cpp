// The guard on Linux: one handler for the fault signals, put in before any
// reader library can load. A library that installs a handler of its own, at
// load or during a call, puts it in front of ours and sees its signals
// first; a well-behaved one hands on what it does not handle, to us. Ours
// takes a fault only on a thread whose guard is armed, and hands everything
// else to what the process had before it.
#include "EntryGuard.h"

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <memory>
#include <ucontext.h>

namespace {

constexpr int GuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int SignalCount = sizeof GuardedSignals / sizeof GuardedSignals[0];

// What the process had for each signal before our handler went in; read
// only after that, so from any thread.
struct sigaction before[SignalCount];

int IndexOf(int signal) {
    for (int i = 0; i < SignalCount; ++i)
        if (GuardedSignals[i] == signal)
            return i;
    return 0;
}

struct Guard {
    sigjmp_buf jump;
    EntryFault fault{};
    Guard *outer = nullptr; // the guard this one is nested in, on this thread
};

thread_local Guard *armed = nullptr;

// A stack overflow is delivered on this stack, when the thread has none of
// its own (a sanitizer gives each thread one).
constexpr std::size_t AlternateStackSize = 64 * 1024;
thread_local std::unique_ptr<unsigned char[]> alternateStack;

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

std::uintptr_t StackPointer(const void *context) {
    const auto *user = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.sp);
#else
    (void)user;
    return 0;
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

// Linux has no signal of its own for a stack overflow: it is an access that
// failed close to the stack pointer (a call's push, a frame's locals), where
// the stack could not grow.
bool IsStackOverflow(const siginfo_t *info, const void *context) {
    constexpr std::uintptr_t Reach = 64 * 1024;
    const auto accessed = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t stack = StackPointer(context);
    const std::uintptr_t distance = accessed < stack ? stack - accessed : accessed - stack;
    return stack != 0 && distance < Reach;
}

void Describe(int signal, const siginfo_t *info, const void *context, EntryFault &fault) {
    fault = EntryFault{};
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
        if (signal == SIGSEGV && IsStackOverflow(info, context)) {
            fault.kind = EntryFault::Kind::StackOverflow;
            break;
        }
        fault.kind = EntryFault::Kind::AccessViolation;
        fault.access = signal == SIGSEGV ? AccessOf(context) : EntryFault::Access::Unknown;
        fault.accessed = reinterpret_cast<std::uintptr_t>(info->si_addr);
        break;
    }
}

// Does with the signal what the process did before our handler went in.
void PassOn(int signal, siginfo_t *info, void *context) {
    const struct sigaction &previous = before[IndexOf(signal)];
    const bool sent = info->si_code <= 0; // kill, sigqueue, tgkill: no fault
    if (previous.sa_handler == SIG_IGN && sent)
        return;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(signal, info, context);
        else
            previous.sa_handler(signal);
        return;
    }
    // The default action ends the process, as it would have without us: a
    // fault faults again when the instruction runs again; a sent signal is
    // raised again now. (A fault is not ignored even under SIG_IGN.)
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (sent) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
    }
}

void OnSignal(int signal, siginfo_t *info, void *context) {
    Guard *guard = armed;
    if (guard == nullptr || info->si_code <= 0) {
        PassOn(signal, info, context);
        return;
    }
    Describe(signal, info, context, guard->fault);
    siglongjmp(guard->jump, 1);
}

// Put in while the program starts, before main and so before any reader
// library is loaded; never taken out: outside a call it only hands on.
struct Installer {
    Installer() {
        struct sigaction ours {};
        ours.sa_sigaction = OnSignal;
        // On the alternate stack, so that a stack overflow can be handled.
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        for (int i = 0; i < SignalCount; ++i)
            sigaction(GuardedSignals[i], &ours, &before[i]);
    }
} installer;

// Gives the thread an alternate signal stack for the call when it has none.
// True when one was given, to be taken back.
bool GiveAlternateStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return false;
    if (!alternateStack)
        alternateStack = std::make_unique<unsigned char[]>(AlternateStackSize);
    stack_t ours{};
    ours.ss_sp = alternateStack.get();
    ours.ss_size = AlternateStackSize;
    return sigaltstack(&ours, nullptr) == 0;
}

void TakeAlternateStackBack() {
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
}

} // namespace

bool RunGuarded(GuardedBody body, void *context, std::int32_t &result, EntryFault &fault) {
    // This frame holds the jump: nothing in it has a destructor.
    Guard guard;
    guard.outer = armed;
    const bool gaveStack = guard.outer == nullptr && GiveAlternateStack();
    volatile bool returned = false;
    armed = &guard;
    // The mask is saved: the jump puts back the one from before the call.
    if (sigsetjmp(guard.jump, 1) == 0) {
        result = body(context);
        returned = true;
    }
    armed = guard.outer;
    if (gaveStack)
        TakeAlternateStackBack();
    if (!returned)
        fault = guard.fault;
    return returned;
}
