// The tool's Windows-1252 texts as the system's UTF-16, by the layer's rules
// (vcl/Ansi.h). For the backend and its tests only.
#pragma once

#include "vcl/System.h"

#include <string>

std::wstring Wide(const AnsiString &text);
AnsiString Ansi(const std::wstring &text);
