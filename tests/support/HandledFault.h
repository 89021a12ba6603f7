// Faults that a reader library, or a system function it calls, handles
// itself, as working libraries do: each returns normally with its result.
//   "ownframe" a read of address 16 under a handler of the library's own,
//             which gives the read another address: 7
//   Windows:
//   "isbadreadptr" IsBadReadPtr((void *)16, 4): 1
//   "lstrlen"  lstrlenA((LPCSTR)16): 0
//   Linux:
//   "lazy"     a read of a page the library's signal handler, installed
//             when it loads, maps on first use: 42
// False when the kind is none of these.
#pragma once

bool RunHandledFault(const char *kind, int &result);
