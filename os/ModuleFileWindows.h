// The file a loaded module was loaded from (Windows only).
#pragma once

#include <string>

#include <windows.h>

namespace os {

// The module's full file name, however long; empty if the system gives none.
// A null module is the program itself.
std::wstring ModuleFileName(HMODULE module);

} // namespace os
