// The terminal speaks UTF-8 (Linux; on Windows the program turns its wide
// command line and console into UTF-8 at its edges). Codes are Windows-1252
// bytes, through the card core's one conversion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A code as the operator typed it (UTF-8) to the bytes the card gets; each
// byte that is not part of well-formed UTF-8 becomes '?'.
std::string CodeBytes(std::string_view typed);

// A code's bytes as the terminal shows them (UTF-8).
std::string CodeText(std::string_view bytes);

// Why a code as the operator typed it (UTF-8) would not reach the card
// exactly as typed, or "" when it would: the first character that is not
// UTF-8 text (named by its byte) or that Windows-1252 cannot hold (named by
// itself and its code point), else a length past `longest` characters.
std::string WhyNotExact(std::string_view typed, std::size_t longest);
