#include "HandledFault.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <sys/mman.h>

namespace {

struct sigaction handedOn; // what the library found when it loaded
volatile int *lazyPage = nullptr;

// A library's own handler, in the usual shape: it handles faults on its
// page and hands every other signal to what was there before it.
void OnLazyFault(int signal, siginfo_t *info, void *context) {
    const auto *page = reinterpret_cast<const char *>(const_cast<int *>(lazyPage));
    const auto *at = static_cast<const char *>(info->si_addr);
    if (info->si_code > 0 && page != nullptr && at >= page && at < page + 4096) {
        mprotect(const_cast<char *>(page), 4096, PROT_READ | PROT_WRITE);
        return;
    }
    if (handedOn.sa_handler != SIG_DFL && handedOn.sa_handler != SIG_IGN) {
        if (handedOn.sa_flags & SA_SIGINFO)
            handedOn.sa_sigaction(signal, info, context);
        else
            handedOn.sa_handler(signal);
        return;
    }
    sigaction(signal, &handedOn, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

__attribute__((constructor)) void InstallLazyHandler() {
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
    lazyPage = static_cast<volatile int *>(page);
    struct sigaction lazy {};
    lazy.sa_sigaction = OnLazyFault;
    // On the alternate stack, where a stack overflow has to be handled.
    lazy.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&lazy.sa_mask);
    sigaction(SIGSEGV, &lazy, &handedOn);
}

int Lazy() {
    *lazyPage = 42;
    mprotect(const_cast<int *>(lazyPage), 4096, PROT_NONE);
    return *lazyPage;
}

thread_local sigjmp_buf ownFrame;

// A handler of the library's own, installed for the probe only.
void OnProbeFault(int, siginfo_t *, void *) {
    siglongjmp(ownFrame, 1);
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int OwnFrame() {
    struct sigaction probe {
    }, was{};
    probe.sa_sigaction = OnProbeFault;
    probe.sa_flags = SA_SIGINFO;
    sigemptyset(&probe.sa_mask);
    sigaction(SIGSEGV, &probe, &was);
    volatile int value = 7;
    volatile int *volatile bad = reinterpret_cast<volatile int *>(16);
    if (sigsetjmp(ownFrame, 1) == 0)
        value = *bad;
    sigaction(SIGSEGV, &was, nullptr);
    return value;
}

} // namespace

bool RunHandledFault(const char *kind, int &result) {
    if (std::strcmp(kind, "ownframe") == 0) {
        result = OwnFrame();
    } else if (std::strcmp(kind, "lazy") == 0) {
        result = Lazy();
    } else {
        return false;
    }
    return true;
}
