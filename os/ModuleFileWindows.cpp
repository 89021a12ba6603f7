#include "ModuleFileWindows.h"

namespace os {

std::wstring ModuleFileName(HMODULE module) {
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, file.data(), static_cast<DWORD>(file.size()));
        if (length == 0)
            return {};
        // A name that fills the buffer may have been cut short.
        if (length < file.size()) {
            file.resize(length);
            return file;
        }
        file.resize(file.size() * 2);
    }
}

} // namespace os
