#include "vcl/Resources.h"

#include "Win32.h"

std::span<const std::uint8_t> ResourceBytes(const AnsiString &name) {
    // Raw data in the executable's own resources; a loaded resource stays
    // mapped until the process ends.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void *bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes == nullptr)
        throw Exception("Ressource introuvable : " + name);
    return {static_cast<const std::uint8_t *>(bytes), SizeofResource(module, found)};
}
