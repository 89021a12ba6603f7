// Raises a machine fault, as a broken reader library would: "access" writes
// to address 0, "illegal" runs an undefined instruction, "division" divides
// by zero, "stack" recurses until the stack is gone. Left alone by the
// sanitizers, which would otherwise report the fault themselves instead of
// letting it happen.
#pragma once

#include <cstring>

// Never reached: it only makes the recursion look finite to the compiler.
inline volatile int StackFloor = -1;

__attribute__((noinline, no_sanitize("address", "undefined"))) inline int Recurse(int depth) {
    // Under a page a frame, so that no stack probe runs first on Windows.
    volatile char room[2048];
    room[0] = static_cast<char>(depth);
    if (depth == StackFloor)
        return 0;
    return Recurse(depth + 1) + room[0]; // used after the call: no loop made of it
}

__attribute__((noinline, no_sanitize("address", "undefined"))) inline int
RaiseFault(const char *kind) {
    if (std::strcmp(kind, "illegal") == 0)
        __builtin_trap();
    if (std::strcmp(kind, "stack") == 0)
        return Recurse(0);
    if (std::strcmp(kind, "division") == 0) {
        // All volatile: 1 / x, or a quotient no one uses, is no division at all.
        volatile int one = 1, zero = 0;
        volatile int quotient = one / zero;
        return quotient;
    }
    // A volatile pointer the compiler cannot see is null (or it puts a trap
    // of its own in place of the write), to volatile memory (or it drops it).
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
