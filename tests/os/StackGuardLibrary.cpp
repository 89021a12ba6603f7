/*
 * Reads the guard from inside the DLL, whose copy differs from the program's.
 */
#include "StackGuardLibrary.h"

extern "C" std::uintptr_t __stack_chk_guard;

std::uintptr_t StackGuardOfLibrary() {
    return __stack_chk_guard;
}
