// Pictures and icons carried inside the program.
#pragma once

#include "System.h"

#include <cstdint>
#include <span>

// The bytes of the resource of that name, in place: they stay until the
// process ends. Throws Exception when the program carries no such resource.
std::span<const std::uint8_t> ResourceBytes(const AnsiString &name);
