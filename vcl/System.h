// Basic types of the platform layer: 8-bit texts, the error class, and the
// system's constants the layer's interface uses.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Texts are 8-bit Windows-1252 strings, as the tool's codes and captions are.
using AnsiString = std::string;

// The platform's error class: whatever escapes an event handler or start-up
// is shown by the application's error display.
class Exception : public std::runtime_error {
public:
    explicit Exception(const AnsiString &message) : std::runtime_error(message) {}
    AnsiString Message() const { return what(); }
};

// Ends the process at once through the run time's ordinary exit.
[[noreturn]] void Halt(int exitCode);

// Message box flags and answers, and the font character set, with the
// values Windows gives them: the Win32 backend hands them on as they are
// (vcl/win32/Win32.h checks that they agree).
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr std::uint8_t DEFAULT_CHARSET = 1;
