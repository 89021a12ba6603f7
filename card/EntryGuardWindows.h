// What the two Windows halves of the guard share: which exceptions it takes,
// and the stack's guard page after an overflow.
#pragma once

#include "EntryGuard.h"

#include <windows.h>

// True, with the fault described, when the guard takes this exception: a
// machine fault that reached the guard's frame unhandled. Anything else (a
// C++ exception, a breakpoint, a library's own exception code) goes on its
// usual way.
bool TakesFault(const EXCEPTION_RECORD &record, EntryFault &fault);

// After a stack overflow the stack has no guard page left, and the next
// overflow would end the process unannounced: this gives it one again. Call
// it once back in the guard's frame, far above the page.
void RestoreStackGuardPage();
