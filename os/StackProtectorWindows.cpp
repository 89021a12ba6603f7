// The stack protector's guard and the two checks' failures on Windows, in
// place of those of GCC's libssp (its fortified calls, __memcpy_chk and the
// like, still come from there and end here). libssp seeds the guard through
// the CryptoAPI, whose provider loads crypt32, bcrypt and more at every start
// of every program and DLL; RtlGenRandom loads nothing more. Linked into
// every program and DLL by project_hardening (cmake/Hardening.cmake), and
// built without the stack protector: its seeding runs before the guard is set.
#include <windows.h>
#include <ntsecapi.h>

#include <cstdint>

extern "C" {

// What each protected function keeps a copy of in its frame and compares
// before it returns: pointer-sized, as GCC reads it.
std::uintptr_t __stack_chk_guard = 0;

// A protected function's copy of the guard was overwritten.
[[noreturn]] void __stack_chk_fail();
// A fortified call (__memcpy_chk and the like) was asked to write past the
// end of its destination.
[[noreturn]] void __chk_fail();

} // extern "C"

namespace {

// Before the module's first protected function: a constructor runs from the
// start-up code of the program (before main or WinMain) or of the DLL (before
// DllMain), whose frames are not protected, and no protected frame that
// copied the old guard is still live when it changes.
__attribute__((constructor)) void SeedStackGuard() {
    std::uintptr_t seed = 0;
    if (!RtlGenRandom(&seed, sizeof seed) || seed == 0) {
        // No randomness: libssp's terminator canary, bytes (0, '\n', 255)
        // that the string functions stop at, so that an overflowing string
        // copy cannot write the guard back as it was. Never a zero guard.
        seed = (std::uintptr_t{0xff} << (8 * (sizeof seed - 1))) |
               (std::uintptr_t{'\n'} << (8 * (sizeof seed - 2)));
    }
    __stack_chk_guard = seed;
}

// Says why on standard error in one write, then ends the process with the
// status Windows gives its own stack-cookie failures. No exception is raised:
// a vectored handler (the card library's guard of the reader's entries) would
// see it first, and a smashed stack must end the process, never be caught.
template <std::size_t Size>
[[noreturn]] void EndProcess(const char (&line)[Size]) {
    DWORD written = 0;
    // Whether the write went through changes nothing: the process ends.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, Size - 1, &written, nullptr);
    // Ending the calling process ends this thread too: the loop is never
    // taken a second time.
    for (;;)
        TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
}

} // namespace

void __stack_chk_fail() {
    EndProcess("*** stack smashing detected ***: terminated\r\n");
}

void __chk_fail() {
    EndProcess("*** buffer overflow detected ***: terminated\r\n");
}
