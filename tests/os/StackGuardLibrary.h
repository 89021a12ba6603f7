// A DLL built with the project's hardening, for the stack protector's tests:
// the one thing it exports is its own copy of the guard.
#pragma once

#include <cstdint>

#ifdef STACK_GUARD_LIBRARY
#define STACK_GUARD_LIBRARY_ENTRY __declspec(dllexport)
#else
#define STACK_GUARD_LIBRARY_ENTRY __declspec(dllimport)
#endif

// The value of the DLL's __stack_chk_guard, as its protected functions see it.
extern "C" STACK_GUARD_LIBRARY_ENTRY std::uintptr_t StackGuardOfLibrary();
