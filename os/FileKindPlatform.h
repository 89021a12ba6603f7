// What the system says a file is: a handle's type on Windows, a stat's mode
// on POSIX systems.
#pragma once

#include "FileKind.h"

#if defined(_WIN32)
#include <windows.h>
namespace os {
// What an open handle is; for a file on disk `info` is filled in.
FileKind KindOfHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info);
} // namespace os
#else
namespace os {
FileKind KindOfMode(unsigned mode); // st_mode
} // namespace os
#endif
