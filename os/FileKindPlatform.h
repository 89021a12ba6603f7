// What the system says a file is: a handle's type on Windows, a stat's mode
// on POSIX systems.
#pragma once

#include "FileKind.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace os {

#if defined(_WIN32)
// What an open handle is; for a file on disk `info` is filled in.
FileKind KindOfHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info);
#else
FileKind KindOfMode(unsigned mode); // a stat's st_mode
#endif

} // namespace os
