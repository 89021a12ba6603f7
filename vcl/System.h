// Basic types of the platform layer: 8-bit texts and the error class.
#pragma once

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
