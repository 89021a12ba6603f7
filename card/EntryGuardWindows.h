// What the two Windows halves of the guard share: which exceptions it takes,
// and the stack's room for a stack overflow's handler.
#pragma once

#include "EntryGuard.h"

#include <windows.h>

// True, with the fault described, when the guard takes this exception: a
// machine fault that reached the guard's frame unhandled. Anything else (a
// C++ exception, a breakpoint, a library's own exception code) goes on its
// usual way.
bool TakesFault(const EXCEPTION_RECORD &record, EntryFault &fault);

// Leaves the thread's stack room enough below a stack overflow for the
// overflow to be delivered and handled: the system's guarantee of room for
// the handler, and a guard page above that room, given again after an
// overflow has used it. Call it before each guarded call, far above the
// stack's bottom.
void KeepRoomForStackOverflow();
