// Codes travel as Windows-1252 bytes, one per character typed. The one
// conversion between them and Unicode text, shared by the window and the
// command line, the same on every system whatever code page it runs with.
#pragma once

#include <string>
#include <string_view>

namespace os {

// One byte per character typed, that is per Unicode code point (an emoji is
// one byte, a variation selector another): its Windows-1252 byte, or '?'
// when the code page has none. Nothing is dropped, nothing merged; a lone
// surrogate is a '?' too.
std::string Utf16ToWindows1252(std::u16string_view text);

// Each byte as its Windows-1252 character.
std::u16string Windows1252ToUtf16(std::string_view bytes);

// One code point's Windows-1252 byte, or -1 when the code page has none.
int Windows1252ByteOf(char32_t codePoint);

// One byte's character. The five bytes the code page leaves without one stand
// for the control of the same number, as the system's converter takes them
// both ways.
char16_t Windows1252CharacterOf(unsigned char byte);

} // namespace os
