#include "HandledFault.h"

#include <cstring>
#include <excpt.h>
#include <windows.h>

// Not in an anonymous namespace: the 64-bit filter below is outside it.
static volatile int fallback = 7;

namespace {

// The read the library's own handler steps around: it reads through ecx
// (rcx), which the handler points at the fallback before the read runs again.
#if defined(_WIN64)

} // namespace

// Named from the frame's scope table, so by its plain name.
extern "C" __attribute__((used)) long OwnFilter(EXCEPTION_POINTERS *exception) {
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    exception->ContextRecord->Rcx = reinterpret_cast<DWORD64>(&fallback);
    return EXCEPTION_CONTINUE_EXECUTION;
}

namespace {

// A frame with a handler of its own, as an older toolchain's __try makes it.
__attribute__((noinline)) int OwnFrame() noexcept {
    int value;
    __try1(OwnFilter) __asm__ volatile("movl (%%rcx), %%eax" : "=a"(value) : "c"(16) : "memory");
    __except1 return value;
}

#else

EXCEPTION_DISPOSITION NTAPI OwnHandler(EXCEPTION_RECORD *record, void *, CONTEXT *context, void *) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND) ||
        record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return ExceptionContinueSearch;
    context->Ecx = reinterpret_cast<DWORD>(&fallback);
    return ExceptionContinueExecution;
}

NT_TIB *ThreadBlock() {
    NT_TIB *block;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(block));
    return block;
}

// A registration record of the library's own on the thread's chain.
__attribute__((noinline)) int OwnFrame() {
    EXCEPTION_REGISTRATION_RECORD frame{};
    frame.Handler = OwnHandler;
    frame.Next = ThreadBlock()->ExceptionList;
    ThreadBlock()->ExceptionList = &frame;
    int value;
    __asm__ volatile("movl (%%ecx), %%eax" : "=a"(value) : "c"(16) : "memory");
    ThreadBlock()->ExceptionList = frame.Next;
    return value;
}

#endif

} // namespace

bool RunHandledFault(const char *kind, int &result) {
    if (std::strcmp(kind, "ownframe") == 0)
        result = OwnFrame();
    else if (std::strcmp(kind, "isbadreadptr") == 0)
        result = IsBadReadPtr(reinterpret_cast<void *>(16), 4);
    else if (std::strcmp(kind, "lstrlen") == 0)
        result = lstrlenA(reinterpret_cast<LPCSTR>(16));
    else
        return false;
    return true;
}
