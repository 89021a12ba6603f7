// The tool's texts are Windows-1252 bytes; the toolkits speak UTF-16. The
// same rules on every backend, whatever code page the system uses.
#pragma once

#include "System.h"

#include <string>
#include <string_view>

// One byte per character typed, that is per Unicode code point (an emoji is
// one byte, a variation selector another): its Windows-1252 byte, or '?'
// when the code page has none. Nothing is dropped, nothing merged; a lone
// surrogate is a '?' too.
AnsiString Utf16ToAnsi(std::u16string_view text);

// Each byte as its Windows-1252 character.
std::u16string AnsiToUtf16(const AnsiString &text);

// The backend's converter for one code point: its Windows-1252 byte, or -1
// when the code page has none.
int AnsiByteOf(char32_t codePoint);
