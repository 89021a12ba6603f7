// A program built with the project's hardening, run by StackProtectorTest:
//   stack_protector_probe smash     overflows an array of its stack (the stack check)
//   stack_protector_probe overflow  copies past the end of one (the fortified memcpy)
//   stack_protector_probe guards    prints its guard and its DLL's, in hexadecimal
// Each overflow is one the checks end before its function returns: it ends
// with status 3 should it return all the same.
#include "StackGuardLibrary.h"

#include <cstdio>
#include <cstring>
#include <string_view>

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// Read at run time: the compiler cannot see the overflows coming.
volatile std::size_t overlong = 64;

__attribute__((noinline)) int Smash() {
    char buffer[16];
    volatile char *bytes = buffer;
    for (std::size_t i = 0; i < overlong; ++i)
        bytes[i] = 'x';
    return bytes[0];
}

__attribute__((noinline)) int OverflowingCopy() {
    char source[64] = {};
    char destination[16];
    std::memcpy(destination, source, overlong);
    return static_cast<volatile char *>(destination)[0];
}

} // namespace

int main(int argc, char **argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "smash") {
        Smash();
        return 3;
    }
    if (mode == "overflow") {
        OverflowingCopy();
        return 3;
    }
    if (mode == "guards") {
        const int digits = 2 * sizeof(std::uintptr_t);
        const bool written =
            std::printf("%0*llx %0*llx\n", digits,
                        static_cast<unsigned long long>(__stack_chk_guard), digits,
                        static_cast<unsigned long long>(StackGuardOfLibrary())) > 0 &&
            std::fflush(stdout) == 0;
        return written ? 0 : 1;
    }
    std::fprintf(stderr, "usage: stack_protector_probe smash|overflow|guards\n");
    return 2;
}
