// The tool's texts are Windows-1252 bytes; the toolkits speak UTF-16. The
// same rules on every backend, whatever code page the system uses: the
// conversion is the ground floor's, which the card core and the command
// line share.
#pragma once

#include "System.h"

#include "os/Windows1252.h"

#include <string>
#include <string_view>

// One byte per character typed (see Utf16ToWindows1252).
inline AnsiString Utf16ToAnsi(std::u16string_view text) { return os::Utf16ToWindows1252(text); }

// Each byte as its Windows-1252 character.
inline std::u16string AnsiToUtf16(const AnsiString &text) { return os::Windows1252ToUtf16(text); }
